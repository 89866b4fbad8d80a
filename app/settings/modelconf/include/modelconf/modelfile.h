// modelconf/modelfile.h - a model configuration file, read key by key.
//
// Model files ("*.conf" in the "conf" folder) are INI files written by
// people. The settings window's import reads them through the profile
// engine on their own path, read-only, one key at a time as its steps need
// them; nothing is kept between reads.
//
//  - Text: the value as the profile functions give it, cut to bufSize-1
//    bytes (never splitting a GBK character); the default when missing.
//  - Int: the leading decimal number, as GetPrivateProfileInt reads it.
//  - Flag: true when the text equals "true" without regard to case.
//  - Utf8Text: a UTF-8 text, cut to bufSize-1 bytes between two UTF-8
//    characters, converted to the local code page.
//
// CheckModelFile tells whether a chosen path can be imported at all:
//   kModelFileReadable    a regular file that opens for reading
//   kModelFileMissing     nothing at the path
//   kModelFileNotRegular  a folder or another kind of entry
//   kModelFileUnreadable  a regular file that does not open
//   kModelFileTooLarge    larger than kModelFileMaxBytes
//   kModelFileNotText     holds a NUL byte (UTF-16 or no text at all)
//   kModelFileCrLineEnds  holds a CR not followed by LF (lines ended by CR
//                         alone): the profile engine ends lines at LF only,
//                         so such lines run together
// The last three would read as a file without (some of) its keys, and an
// import would then write their defaults over the station's settings.
// Any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "settings/stationkeys.h"

namespace modelconf {

enum ModelFileState {
    kModelFileReadable = 0,
    kModelFileMissing = -1,
    kModelFileNotRegular = -2,
    kModelFileUnreadable = -3,
    kModelFileTooLarge = -4,
    kModelFileNotText = -5,
    kModelFileCrLineEnds = -6,
};

// A model file holds a few hundred keys; anything far beyond is no model file.
inline constexpr std::size_t kModelFileMaxBytes = 1024 * 1024;

int CheckModelFile(std::string_view path);

class ModelFile {
  public:
    explicit ModelFile(std::string path) : path_(std::move(path)) {}

    std::string Text(std::string_view section, std::string_view key, std::string_view def,
                     std::size_t bufSize = 256) const;
    int Int(std::string_view section, std::string_view key, int def) const;
    bool Flag(std::string_view section, std::string_view key) const;
    std::string Utf8Text(std::string_view section, std::string_view key,
                         std::size_t bufSize = 256) const;

  private:
    std::string path_;
};

// The station key of that section and name (ASCII case ignored), nullptr
// when the key table has none.
const cfg::Key* StationKey(std::string_view section, std::string_view name);

}  // namespace modelconf
