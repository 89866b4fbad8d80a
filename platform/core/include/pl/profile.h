// pl/profile.h: the Win32 profile (INI file) functions with Windows
// semantics, over our own engine (pl/inidoc.h holds the parsing and editing
// rules). All station settings live in INI files read and written this way.
//
// Callable from any thread. Paths are CP936 texts with either separator
// (pl::NativePath); the engine works on bytes and converts no text.
//
// Invariants:
//  (1) A write replaces the file whole: it writes a temporary file in the
//      same folder (with the original's mode and owner), fsyncs it and
//      renames it over the original, so a reader in this or another process
//      sees the old file or the new one, never a mix. A path that is a
//      symbolic link is resolved first, so the link stays a link.
//  (2) One process-wide lock serialises writes; each write re-reads the file
//      under it, so a hand edit made meanwhile is kept. UpdateProfile runs a
//      whole read-modify-write (a counter increment) under that lock.
//  (3) Lines keep their line ends (CR LF on disk for new lines); lines a
//      write does not touch stay byte for byte, in their order.
//  (4) Reads use a per-path cache keyed by (device, inode, size, mtime), so
//      a hand edit is seen at the next call. Writes of this process update
//      the cache themselves: the key alone would miss a second rewrite within
//      one timestamp tick that reuses the inode with the same size.
//  (5) A missing or unreadable file reads as empty (defaults are returned),
//      and so does a file larger than 4 MiB (no station file comes near).
//      A file that is there but unreadable or too large is never written,
//      nor is a UTF-16 file (one that starts with a UTF-16 byte-order mark;
//      no read finds its keys).
//
// Results (the Win32 ones):
//  - GetPrivateProfileString: the value (one pair of quotes removed) or, when
//    the section or key is missing, `def` without trailing blanks; at most
//    size-1 bytes, never splitting a GBK character; returns the count. A null
//    key lists the section's keys, a null section the section names, in the
//    double-NUL form "a\0b\0\0"; a cut list ends with two NULs and returns
//    size-2.
//  - GetPrivateProfileInt: `def` when the key is missing, else the leading
//    [+-]digits of the value ("12abc" 12, "-7" -7), anything else 0 (an empty
//    value too).
//  - GetPrivateProfileSection: every non-comment line of the section,
//    "k=v\0...\0\0"; when the buffer is too small the list is cut at a line
//    boundary and the result is size-2.
//  - WritePrivateProfileString: TRUE, or FALSE when the folder does not
//    exist, the file cannot be replaced, or a name or value is refused (a
//    section name with ']', CR, LF; a key with CR, LF, '=' or a leading ';'
//    or '['; a value with CR or LF). A null value deletes the key, a null
//    key the section. The file is created when missing; its folder is not.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "pl/inidoc.h"
#include "pl/win.h"

namespace pl {

DWORD GetPrivateProfileString(const char* section, const char* key, const char* def, char* out,
                              DWORD size, const char* path);
UINT GetPrivateProfileInt(const char* section, const char* key, int def, const char* path);
DWORD GetPrivateProfileSection(const char* section, char* out, DWORD size, const char* path);
DWORD GetPrivateProfileSectionNames(char* out, DWORD size, const char* path);
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* path);

// Convenience forms. bufSize plays the role of the caller's buffer size.
std::string ProfileString(std::string_view path, std::string_view section, std::string_view key,
                          std::string_view def, std::size_t bufSize = 256);
int ProfileInt(std::string_view path, std::string_view section, std::string_view key, int def);
// The lines of a section as GetPrivateProfileSection with a buffer of
// bufSize bytes would give them.
std::vector<std::string> ProfileSectionLines(std::string_view path, std::string_view section,
                                             std::size_t bufSize = 1024);
std::vector<std::string> ProfileSectionNames(std::string_view path);
bool WriteProfileString(std::string_view path, std::string_view section, std::string_view key,
                        std::string_view value);

// Switch texts: "true" without regard to case / exactly "true".
bool ProfileBoolTrue(std::string_view text);
bool ProfileBoolExact(std::string_view text);

// The file's current content (through the cache); an empty document when
// the file is missing. The document never changes once returned.
std::shared_ptr<const IniDocument> LoadProfile(std::string_view path);

namespace detail {
bool UpdateProfileImpl(std::string_view path, const std::function<bool(IniDocument&)>& edit);
}

// Read-modify-write under the process-wide INI lock: edit(doc) gets the
// file's current content and changes it through doc's Set/Delete functions;
// the result is written once, as any write is. An edit that returns false
// writes nothing and UpdateProfile returns false; a void edit counts as
// true. The edit must not call the profile write functions itself (its
// change would be overwritten).
template <class F>
bool UpdateProfile(std::string_view path, F&& edit) {
    return detail::UpdateProfileImpl(path, [&](IniDocument& doc) -> bool {
        if constexpr (std::is_void_v<std::invoke_result_t<F&, IniDocument&>>) {
            edit(doc);
            return true;
        } else {
            return static_cast<bool>(edit(doc));
        }
    });
}

namespace test {
// Drops every cached document (tests of the cache itself).
void ClearProfileCache();
}  // namespace test

}  // namespace pl
