// settings/promptvoice.h - the prompt-sound rows of the prompt-voice window
// and the checks it makes on audio files, without a window.
//
// The prompt-voice window (settings/ui/customvoicedlg.h) lets the engineer
// choose, for seventeen prompt types, an audio file that the test session
// uploads into every camera. A bad file is refused here, when it is chosen,
// and not in the middle of a test. Callable from any thread; nothing is kept.
//
//  - kPromptRows: the rows in row order (the order of reading, writing,
//    clearing and checking), with their keys of [CustomVoicePar] and the
//    file base name the folder choice recognises.
//  - CheckPromptFile: MD5 of the whole file, then the file opened for
//    reading (others may read, not write) and encoded whole in Base64. The
//    results are not kept; the check only proves they can be made. Returns
//    kPromptFileOk or the first failure with the operator's message.
//  - FindAudioFiles: the names of the files (never folders) of `folder`
//    matching "*.mp3", or when there is none "*.aac"; letters of the pattern
//    without regard to case, as on the stations; sorted by name.
//  - MatchPromptFiles: for each name in order, its base name (the name
//    without its last four characters) compared exactly, case counting,
//    with the rows' base names; names matching no row are left out.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "settings/stationkeys.h"

namespace cfg {

struct PromptRow {
    const char* text;  // the box text
    const Key* flag;   // b<Prompt>
    const Key* path;   // <Prompt>Path
    const char* baseName;
};

inline constexpr int kPromptRowCount = 17;
extern const std::array<PromptRow, kPromptRowCount> kPromptRows;

// Files above this size are refused: the session sends each file whole in
// one request as Base64.
inline constexpr uint64_t kPromptFileMaxBytes = 524288;

enum PromptFileResult {
    kPromptFileOk = 0,
    kPromptMd5Failed = -1,   // "计算文件Md5失败!文件名:" + path
    kPromptOpenFailed = -2,  // "打开文件失败" + path (also a path holding CR or LF,
                             // or longer than the session reads back: 255 bytes)
    kPromptTooLarge = -3,    // "计算文件太大无法计算base64!"
    kPromptEmpty = -4,       // "计算文件base64为空!文件名:" + path
};
int CheckPromptFile(std::string_view path, std::string& message);

std::vector<std::string> FindAudioFiles(std::string_view folder);

struct PromptMatch {
    int row;
    std::string name;  // the file's name, no folder
};
std::vector<PromptMatch> MatchPromptFiles(const std::vector<std::string>& names);

}  // namespace cfg
