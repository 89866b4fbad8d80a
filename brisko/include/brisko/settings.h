// brisko/settings.h - "config.ini" beside the program.
//
// Every reader reads its key when it needs it, through the profile
// functions (a write replaces the file atomically), with its default; a
// missing file gives every default and reports nothing. Texts of at most 31
// characters are read as with a 32-byte buffer (cut without splitting a GBK
// character).
//
// [RouterInfo] RouterPsk is the password sent to the router. It is kept
// protected ("DP1:", pl/dataprotect.h) in a file of mode 0600:
//  (1) a plain value (the operator typed one) is used as it stands and at
//      once rewritten protected, in one locked read-modify-write that writes
//      only while the file still holds that plain value;
//  (2) a protected value that cannot be opened is kPasswordUnreadable: never
//      garbage, never an empty password;
//  (3) neither the password nor its stored form is logged or shown.
// Callable from any thread.
#pragma once

#include <string>
#include <vector>

namespace brisko {

inline constexpr int kPasswordOk = 0;
inline constexpr int kPasswordUnreadable = -1;

class BriskoSettings {
  public:
    BriskoSettings() = default;
    explicit BriskoSettings(std::string path) : m_path(std::move(path)) {}

    const std::string& Path() const { return m_path; }

    int ReadInt(const char* section, const char* key, int def) const;
    // At most 31 bytes of the value (or of `def`).
    std::string ReadText(const char* section, const char* key, const char* def) const;
    // [Channel] read whole (at most 1024 bytes), in file order: the text
    // after each entry's first "=", an entry without one whole.
    std::vector<std::string> ChannelTexts() const;

    // kPasswordOk with the password (empty when none is stored), or
    // kPasswordUnreadable. A plain stored value is rewritten protected.
    int ReadRouterPassword(std::string& password) const;
    // Tightens the file to 0600 when it is looser (nothing when missing).
    void RestrictFileMode() const;

  private:
    std::string m_path;
};

// "<folder>\config.ini" (the layer accepts either separator).
std::string SettingsPathIn(const std::string& folder);

}  // namespace brisko
