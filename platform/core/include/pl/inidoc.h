// pl/inidoc.h: one INI file's text, parsed with the Windows profile rules,
// read and edited in memory. The profile functions (pl/profile.h) keep one
// per file in their cache and hand one to UpdateProfile's edit function.
//
// The document works on bytes (CP936 in the station) and converts nothing.
// A const document is safe to read from many threads at once; editing needs
// exclusive access.
//
// Parsing rules:
//  (1) Lines end with CR LF or LF; the line end of each line is kept as is.
//      A UTF-8 byte-order mark at the start is skipped for reading and kept.
//  (2) Blanks (space, tab) around section names, keys and values are trimmed.
//      A line whose first non-blank byte is ';' is a comment; '#' is an
//      ordinary key character; nothing is stripped from the end of a value.
//  (3) "[name]" (up to the last ']' that is not a GBK trail byte) starts a
//      section; text after that ']' is ignored. Any other non-blank line is a
//      key: the text before the first '=' is its name, the rest its value; a
//      line without '=' is a key without a value.
//  (4) Names compare without regard to ASCII case; the bytes of a GBK
//      character are never folded. The first section of a name and the first
//      key of a name in it are the ones read and written.
//  (5) Reading a value removes one pair of matching quotes ('...' or "...")
//      around it.
//
// Editing rules:
//  (6) A key is replaced in place as "key=value" with the key spelled as it
//      was; a new key goes after the last non-blank line of its section; a
//      new section goes at the end, after a blank line. New lines end with
//      CR LF. Other lines, their order and their line ends stay untouched.
//  (7) Set refuses (returns false, changes nothing) a section name holding
//      ']', CR, LF or NUL; a key holding CR, LF, NUL or '=' or starting with
//      ';' or '['; a value holding CR, LF or NUL. Such text would become new
//      keys, sections or comments of the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pl/win.h"

namespace pl {

class IniDocument {
  public:
    IniDocument() = default;
    explicit IniDocument(std::string text);

    // The whole file as it would be written.
    const std::string& Text() const { return text_; }

    // --- reading ------------------------------------------------------------------
    bool HasSection(std::string_view section) const;
    // The value with quotes removed; nullopt when the section or key is missing.
    std::optional<std::string_view> Value(std::string_view section, std::string_view key) const;
    std::vector<std::string_view> SectionNames() const;
    // Every key of the first section of that name, in file order.
    std::vector<std::string_view> KeyNames(std::string_view section) const;
    // Every non-comment, non-blank line of the section: "key=value" (trimmed)
    // or the whole trimmed line when it has no '='.
    std::vector<std::string> SectionLines(std::string_view section) const;

    // Win32 buffer forms (see pl/profile.h for the rules on cut results).
    DWORD GetString(const char* section, const char* key, const char* def, char* out,
                    DWORD size) const;
    UINT GetInt(std::string_view section, std::string_view key, int def) const;
    DWORD GetSection(std::string_view section, char* out, DWORD size) const;
    DWORD GetSectionNames(char* out, DWORD size) const;

    // Convenience forms: bufSize plays the role of the caller's buffer size.
    std::string String(std::string_view section, std::string_view key, std::string_view def,
                       std::size_t bufSize = 256) const;
    int Int(std::string_view section, std::string_view key, int def) const;

    // --- editing -------------------------------------------------------------------
    bool Set(std::string_view section, std::string_view key, std::string_view value);
    // True when the key existed and is gone.
    bool DeleteKey(std::string_view section, std::string_view key);
    // Removes the first section of that name with all its lines.
    bool DeleteSection(std::string_view section);
    // Overwrites the text with zeros (writes the compiler keeps) and leaves
    // an empty document: for a document that held secrets.
    void Wipe();

    static bool IsValidSectionName(std::string_view section);
    static bool IsValidKeyName(std::string_view key);
    static bool IsValidValue(std::string_view value);

  private:
    enum class Kind : std::uint8_t { Blank, Comment, Section, Key };
    struct Line {
        std::uint32_t begin;  // content, line end excluded
        std::uint32_t end;
        std::uint32_t eolEnd;     // after the line end
        std::uint32_t nameBegin;  // section or key name, trimmed
        std::uint32_t nameEnd;
        std::uint32_t valueBegin;  // value, trimmed (keys only)
        std::uint32_t valueEnd;
        std::uint32_t hash;  // case-folded hash of the name
        Kind kind;
        bool hasEquals;
    };
    struct Section {
        std::uint32_t header;  // index of the "[name]" line
        std::uint32_t end;     // index after its last line
    };

    void Parse();
    std::string_view NameOf(const Line& line) const;
    std::string_view ValueOf(const Line& line) const;
    const Section* FindSection(std::string_view name) const;
    const Line* FindKey(const Section& section, std::string_view key) const;
    void Replace(std::size_t begin, std::size_t end, std::string_view with);

    std::string text_;
    std::vector<Line> lines_;
    std::vector<Section> sections_;
};

}  // namespace pl
