// custom/promptsounds.h - the customer's prompt sounds: each chosen sound
// file goes to the camera in one request with its MD5 digest and its bytes
// in Base64.
//
// Called on the session's test thread. The settings ([CustomVoicePar]) are
// read when the step runs. Files are only read, and only plain files (a
// named pipe or a device is refused, never waited on); their paths are CP936
// and turned into native ones at the system call. An upload counts by its
// HTTP result, except that an answer whose "statusCode" is a number other
// than 0 is a refusal. The first failure ends the step; sounds uploaded
// before it stay on the camera.
#pragma once

#include <array>
#include <cstddef>
#include <string>

class CDevTestSession;

namespace custom {

inline constexpr std::size_t kPromptCount = 17;
inline constexpr std::size_t kMaxPromptFileBytes = 524288;

struct VoiceConfig {
    int languageIndex = 0;  // -1: none chosen
    std::array<bool, kPromptCount> chosen{};
    std::array<std::string, kPromptCount> paths;
};

VoiceConfig LoadVoiceConfig();
// "english".."vietnam"; "" for any index outside the list.
std::string PromptLanguageName(int index);
// The last three characters of the path (the whole path when shorter).
std::string PromptFileType(const std::string& path);

// true when every chosen sound was uploaded (also when none is chosen).
bool CustomizePromptSounds(CDevTestSession& s);
bool CustomizePromptSounds(CDevTestSession& s, const VoiceConfig& config);
bool PreparePromptFile(CDevTestSession& s, const std::string& path, std::string& md5,
                       std::string& base64);
bool ReadFileBase64(CDevTestSession& s, const std::string& path, std::string& base64);
bool PutPromptSound(CDevTestSession& s, const std::string& language, const char* soundName,
                    const std::string& fileType, const std::string& md5, const std::string& base64);

}  // namespace custom
