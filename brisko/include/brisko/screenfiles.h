// brisko/screenfiles.h - the test-list files of cameras tested with the
// 7-inch screen: a file without "." in its name holding JSON with an array
// "TestList" whose entries are objects of member objects; a member may hold
// "essid" and "psk", which get the station router's SSID and PSK.
//
// Files are read whole (at most kMaxScreenFileBytes; a larger one, or one
// that is no regular file, such as a pipe, counts as no screen file). A
// changed document is printed formatted with CR LF line ends and replaces
// the file atomically (temporary file and rename). No walk follows a link to
// a folder. Paths are CP936 texts. UI thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "brisko/routerchannel.h"

namespace brisko {

inline constexpr std::size_t kMaxScreenFileBytes = 1024 * 1024;

struct ScreenPatch {
    bool ssidEditFilled = false;  // the SSID edit holds more than one character
    std::string ssid, psk;        // the router's
};

// The patched document's bytes (CR LF), or nullopt when nothing changed;
// `result` is 1 changed, 0 not changed, -1 not a screen document.
std::optional<std::string> PatchScreenText(std::string_view text, const ScreenPatch& patch,
                                           const LogSink& log, int& result);
// True when some member of some "TestList" entry holds "essid" or "psk".
bool IsScreenText(std::string_view text);

// 1 written, 0 not written, -1 not a screen file.
int PatchScreenJson(const std::string& file, const ScreenPatch& patch, const LogSink& log);
bool IsScreenJson(const std::string& file);
// 1 something patched, 0 entries found but none patched, -1 no visible
// entry (or the folder cannot be listed); hidden entries are skipped.
int PatchScreenFolder(const std::string& folder, const ScreenPatch& patch, const LogSink& log);
// The first screen file below `root`, depth first, hidden entries included;
// empty when none.
std::string FindScreenFile(const std::string& root);

}  // namespace brisko
