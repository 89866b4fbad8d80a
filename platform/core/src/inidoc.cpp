// The INI document: one pass over the text records every line's spans; all
// reads are lookups in that table, all edits splice the text and parse again
// (edits are rare next to reads, and a parse of a station's INI file takes
// tens of microseconds).
#include "pl/inidoc.h"

#include <string.h>

#include <climits>
#include <cstring>

#include "pl/codepage.h"
#include "pl/str.h"

namespace pl {
namespace {

// Parse starts after these bytes but leaves them in the text, so a file that came with them keeps
// them through every edit. Without the skip they would count as part of the first line, and a "["
// there would not open a section.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The result is a view into the same bytes, even when it is empty. Parse relies on that when it
// turns the view's address back into an offset.
std::string_view TrimBlanks(std::string_view s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && IsBlank(s[b])) {
        ++b;
    }
    while (e > b && IsBlank(s[e - 1])) {  // blanks are never GBK trail bytes
        --e;
    }
    return s.substr(b, e - b);
}

// Used for default values, which lose their trailing blanks but keep their leading ones.
std::string_view TrimTrailingBlanks(std::string_view s) {
    std::size_t e = s.size();
    while (e > 0 && IsBlank(s[e - 1])) {
        --e;
    }
    return s.substr(0, e);
}

// FNV-1a over the name with ASCII letters folded (never a GBK trail byte).
std::uint32_t FoldHash(std::string_view name) {
    // The hash only rules lines out. FindSection and FindKey still compare length and text, so a
    // collision costs time and not a wrong answer. Names that differ only in ASCII case must hash
    // alike, or a lookup would miss them.
    std::uint32_t h = 2166136261u;
    std::size_t i = 0;
    while (i < name.size()) {
        std::size_t n = cp::CharLength(name, i);
        for (std::size_t k = 0; k < n; ++k) {
            unsigned char c = static_cast<unsigned char>(name[i + k]);
            if (n == 1 && c >= 'A' && c <= 'Z') {
                c = static_cast<unsigned char>(c - 'A' + 'a');
            }
            h = (h ^ c) * 16777619u;
        }
        i += n;
    }
    return h;
}

// Takes off one matching pair only: "a' stays as it is, and a lone quote is too short to be a
// pair. Parse has already trimmed the value outside the quotes, so blanks inside them survive.
std::string_view StripQuotes(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

// Copies text into out[0..size-1] cut to size-1 bytes at a character boundary.
DWORD CopyText(std::string_view text, char* out, DWORD size) {
    // size must be at least 1, since size - 1 would wrap at 0; GetString returns early for that
    // case. The result leaves out the NUL.
    std::size_t n = cp::CutAtCharBoundary(text, size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return static_cast<DWORD>(n);
}

// The double-NUL list form "a\0b\0\0". When the list does not fit it is cut
// (inside the last item when cutItems, else before the first item that does
// not fit), ends with two NULs and the result is size - 2.
template <class Items>
DWORD CopyList(const Items& items, char* out, DWORD size, bool cutItems) {
    if (out == nullptr || size == 0) {
        return 0;
    }
    // One byte cannot hold the two closing NULs, and size - 2 below would wrap.
    if (size == 1) {
        out[0] = '\0';
        return 0;
    }
    std::size_t pos = 0;
    for (const auto& item : items) {
        std::string_view text(item);
        std::size_t need = text.size() + 1;
        // need covers the item and its NUL; the extra 1 keeps room for the NUL that closes the
        // list. With size 6, "ab" and "c" fit: 0+3+1, then 3+2+1, and the result is 5. With size 5
        // the second item fails, nothing of it can be cut in (3+2 is not below 5), and the result
        // is 3.
        if (pos + need + 1 <= size) {
            std::memcpy(out + pos, text.data(), text.size());
            out[pos + text.size()] = '\0';
            pos += need;
            continue;
        }
        // pos may already be size - 1 (the previous item ended one byte short
        // of the end): then nothing of this item fits.
        if (cutItems && pos + 2 < size) {
            std::size_t n = cp::CutAtCharBoundary(text, size - 2 - pos);
            std::memcpy(out + pos, text.data(), n);
            pos += n;
        }
        // When pos is size - 1 this clears a single byte, and the previous item's own NUL serves
        // as the other one.
        std::memset(out + pos, 0, size - pos);
        return size - 2;
    }
    out[pos] = '\0';
    // An empty list has no item NUL before the closing one, so the second NUL is written here.
    // size is at least 2 by now.
    if (pos == 0) {
        out[1] = '\0';
    }
    return static_cast<DWORD>(pos);
}

// Reads an optional sign and the digits up to the first other character: "12abc" gives 12, while
// "", "abc" and "0x10" give 0. Leading blanks are not skipped, so a quoted " 5" gives 0.
int ParseInt(std::string_view v) {
    std::size_t i = 0;
    bool negative = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) {
        negative = v[i] == '-';
        ++i;
    }
    long long acc = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        // Stops growing once past 2147483648, so acc stays below about 2.2e10 however many digits
        // follow, and the clamps below settle the result. The + 1 leaves room for the magnitude of
        // INT_MIN.
        if (acc <= static_cast<long long>(INT_MAX) + 1) {
            acc = acc * 10 + (v[i] - '0');
        }
    }
    if (negative) {
        acc = -acc;
    }
    if (acc > INT_MAX) {
        return INT_MAX;
    }
    if (acc < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(acc);
}

}  // namespace

IniDocument::IniDocument(std::string text) : text_(std::move(text)) {
    Parse();
}

// Rebuilds both tables from nothing, so it must follow every change to text_. The lines hold
// 32-bit offsets into text_, not copies.
void IniDocument::Parse() {
    lines_.clear();
    sections_.clear();
    const std::size_t n = text_.size();
    std::size_t pos = std::string_view(text_).starts_with(kBom) ? kBom.size() : 0;
    const char* t = text_.data();
    while (pos < n) {
        const char* nl = static_cast<const char*>(std::memchr(t + pos, '\n', n - pos));
        std::size_t lineEnd = nl != nullptr ? static_cast<std::size_t>(nl - t) : n;
        std::size_t eolEnd = nl != nullptr ? lineEnd + 1 : n;
        std::size_t contentEnd = lineEnd;
        // Only a CR right before the LF belongs to the line end; one elsewhere stays in the
        // content. The lineEnd > pos test keeps the look back inside this line.
        if (nl != nullptr && lineEnd > pos && t[lineEnd - 1] == '\r') {
            --contentEnd;
        }
        // For " a = 1 \r\n" at offset 0: begin 0, end 7, eolEnd 9, name 1 to 2, value 5 to 6.
        // Equal end and eolEnd mean the line has no line end, which Set checks before adding text
        // after it.
        Line line{};
        line.begin = static_cast<std::uint32_t>(pos);
        line.end = static_cast<std::uint32_t>(contentEnd);
        line.eolEnd = static_cast<std::uint32_t>(eolEnd);
        std::size_t i = pos;
        while (i < contentEnd && IsBlank(t[i])) {
            ++i;
        }
        std::string_view content(t + i, contentEnd - i);
        // name must be a view into text_, because its offset comes from subtracting pointers.
        auto setName = [&](std::string_view name) {
            name = TrimBlanks(name);
            line.nameBegin = static_cast<std::uint32_t>(name.data() - t);
            line.nameEnd = static_cast<std::uint32_t>(line.nameBegin + name.size());
            line.hash = FoldHash(name);
        };
        if (content.empty()) {
            line.kind = Kind::Blank;
        } else if (content[0] == ';') {
            // A ';' marks a comment only as the first non-blank character. In "a=1 ;x" the value
            // is "1 ;x".
            line.kind = Kind::Comment;
        } else {
            std::size_t close = std::string_view::npos;
            if (content[0] == '[') {
                // Steps by whole characters because ']' can be the trail byte of a GBK character,
                // which must not close the name.
                for (std::size_t k = 1; k < content.size(); k += cp::CharLength(content, k)) {
                    if (content[k] == ']' && cp::CharLength(content, k) == 1) {
                        close = k;
                    }
                }
            }
            // Text after the closing bracket is ignored, so "[a] x=1" is the header of section
            // "a". A line such as "[a" that never closes falls through and is taken as a key.
            if (close != std::string_view::npos) {
                line.kind = Kind::Section;
                setName(content.substr(1, close - 1));
                // This line is pushed at the end of the loop body, so the current size is its
                // index. The end stays 0 until all headers are known.
                sections_.push_back(Section{static_cast<std::uint32_t>(lines_.size()), 0});
            } else {
                line.kind = Kind::Key;
                // The first '=' splits the line: "a=b=c" has the name "a" and the value "b=c".
                std::size_t eq = content.find('=');  // '=' is never a GBK trail byte
                if (eq != std::string_view::npos) {
                    line.hasEquals = true;
                    setName(content.substr(0, eq));
                    std::string_view value = TrimBlanks(content.substr(eq + 1));
                    line.valueBegin = static_cast<std::uint32_t>(value.data() - t);
                    line.valueEnd = static_cast<std::uint32_t>(line.valueBegin + value.size());
                } else {
                    setName(content);
                    // The value is an empty span, as for "a=". Only hasEquals tells the two apart,
                    // and SectionLines uses it to give the line back in its own form.
                    line.valueBegin = line.valueEnd = line.nameEnd;
                }
            }
        }
        lines_.push_back(line);
        pos = eolEnd;
    }
    // A section runs from its header up to, but not including, the next header or the end of the
    // table. Lines before the first header belong to no section, so no lookup finds them.
    for (std::size_t k = 0; k < sections_.size(); ++k) {
        sections_[k].end = k + 1 < sections_.size() ? sections_[k + 1].header
                                                    : static_cast<std::uint32_t>(lines_.size());
    }
}

std::string_view IniDocument::NameOf(const Line& line) const {
    return std::string_view(text_).substr(line.nameBegin, line.nameEnd - line.nameBegin);
}

std::string_view IniDocument::ValueOf(const Line& line) const {
    return std::string_view(text_).substr(line.valueBegin, line.valueEnd - line.valueBegin);
}

// The first match wins, so the keys of a later section with the same name are not reached. The
// pointer goes into sections_ and dies with the next Parse.
const IniDocument::Section* IniDocument::FindSection(std::string_view name) const {
    name = TrimBlanks(name);
    const std::uint32_t h = FoldHash(name);
    for (const Section& s : sections_) {
        const Line& line = lines_[s.header];
        if (line.hash == h && line.nameEnd - line.nameBegin == name.size() &&
            str::EqualsNoCase(NameOf(line), name)) {
            return &s;
        }
    }
    return nullptr;
}

// As with sections, the first of several equal keys wins. The hash and length tests come first to
// spare most text comparisons.
const IniDocument::Line* IniDocument::FindKey(const Section& section, std::string_view key) const {
    key = TrimBlanks(key);
    const std::uint32_t h = FoldHash(key);
    for (std::uint32_t i = section.header + 1; i < section.end; ++i) {
        const Line& line = lines_[i];
        if (line.kind == Kind::Key && line.hash == h &&
            line.nameEnd - line.nameBegin == key.size() && str::EqualsNoCase(NameOf(line), key)) {
            return &line;
        }
    }
    return nullptr;
}

bool IniDocument::HasSection(std::string_view section) const {
    return FindSection(section) != nullptr;
}

// A key that is there with no value gives an empty view, not nullopt, so callers do not fall back
// to their default. The view points into text_ and must not be used after an edit or Wipe.
std::optional<std::string_view> IniDocument::Value(std::string_view section,
                                                   std::string_view key) const {
    const Section* s = FindSection(section);
    if (s == nullptr) {
        return std::nullopt;
    }
    const Line* k = FindKey(*s, key);
    if (k == nullptr) {
        return std::nullopt;
    }
    return StripQuotes(ValueOf(*k));
}

// Names come in file order, and a repeated section is listed each time.
std::vector<std::string_view> IniDocument::SectionNames() const {
    std::vector<std::string_view> names;
    names.reserve(sections_.size());
    for (const Section& s : sections_) {
        names.push_back(NameOf(lines_[s.header]));
    }
    return names;
}

std::vector<std::string_view> IniDocument::KeyNames(std::string_view section) const {
    std::vector<std::string_view> names;
    if (const Section* s = FindSection(section)) {
        for (std::uint32_t i = s->header + 1; i < s->end; ++i) {
            if (lines_[i].kind == Kind::Key) {
                names.push_back(NameOf(lines_[i]));
            }
        }
    }
    return names;
}

// Blanks around the name and value are dropped, but quotes stay, unlike in Value: a = "x" comes
// back as a="x". Comments and blank lines are left out.
std::vector<std::string> IniDocument::SectionLines(std::string_view section) const {
    std::vector<std::string> out;
    if (const Section* s = FindSection(section)) {
        for (std::uint32_t i = s->header + 1; i < s->end; ++i) {
            const Line& line = lines_[i];
            if (line.kind != Kind::Key) {
                continue;
            }
            std::string text(NameOf(line));
            if (line.hasEquals) {
                text += '=';
                text += ValueOf(line);
            }
            out.push_back(std::move(text));
        }
    }
    return out;
}

DWORD IniDocument::GetString(const char* section, const char* key, const char* def, char* out,
                             DWORD size) const {
    if (out == nullptr || size == 0) {
        return 0;
    }
    // A null section asks for the section names and a null key for the key names of that section,
    // both as double-NUL lists.
    if (section == nullptr) {
        return GetSectionNames(out, size);
    }
    if (key == nullptr) {
        return CopyList(KeyNames(section), out, size, true);
    }
    std::optional<std::string_view> value = Value(section, key);
    if (!value) {
        return CopyText(TrimTrailingBlanks(def != nullptr ? def : ""), out, size);
    }
    return CopyText(*value, out, size);
}

// A negative number comes back as its unsigned image, -1 as 4294967295, and Int casts it back. def
// applies only when the key is missing; a value without digits gives 0.
UINT IniDocument::GetInt(std::string_view section, std::string_view key, int def) const {
    std::optional<std::string_view> value = Value(section, key);
    return static_cast<UINT>(value ? ParseInt(*value) : def);
}

// Passes false so that a list that does not fit ends after a whole entry, never inside a key=value
// pair.
DWORD IniDocument::GetSection(std::string_view section, char* out, DWORD size) const {
    return CopyList(SectionLines(section), out, size, false);
}

DWORD IniDocument::GetSectionNames(char* out, DWORD size) const {
    return CopyList(SectionNames(), out, size, true);
}

// Gives the text GetString would put into a buffer of bufSize bytes: at most bufSize - 1 bytes,
// cut at a character boundary.
std::string IniDocument::String(std::string_view section, std::string_view key,
                                std::string_view def, std::size_t bufSize) const {
    if (bufSize == 0) {
        return {};
    }
    std::optional<std::string_view> value = Value(section, key);
    std::string_view text = value ? *value : TrimTrailingBlanks(def);
    return std::string(text.substr(0, cp::CutAtCharBoundary(text, bufSize - 1)));
}

int IniDocument::Int(std::string_view section, std::string_view key, int def) const {
    return static_cast<int>(GetInt(section, key, def));
}

// Refuses names that would not read back as one header line. An empty name passes and is written
// as "[]". A ']' that is a trail byte is allowed, as Parse skips it too.
bool IniDocument::IsValidSectionName(std::string_view section) {
    std::size_t lastLength = 0;
    for (std::size_t i = 0; i < section.size(); i += lastLength) {
        lastLength = cp::CharLength(section, i);
        char c = section[i];
        if (c == '\r' || c == '\n' || c == '\0' || (c == ']' && lastLength == 1)) {
            return false;
        }
    }
    // A name that ends in a lone GBK lead byte would take the closing ']' as
    // its trail byte, and the header line would no longer be a section.
    std::string_view trimmed = TrimBlanks(section);
    std::size_t last = 0;
    for (std::size_t i = 0; i < trimmed.size(); i += cp::CharLength(trimmed, i)) {
        last = i;
    }
    return trimmed.empty() || cp::CharLength(trimmed, last) == 2 ||
           !cp::IsLeadByte(static_cast<unsigned char>(trimmed[last]));
}

// An '=' would end the name early, and a leading ';' or '[' could turn the line into a comment or
// header when it is parsed again. The explicit length 4 keeps the NUL in the set.
bool IniDocument::IsValidKeyName(std::string_view key) {
    if (key.find_first_of(std::string_view("\r\n\0=", 4)) != std::string_view::npos) {
        return false;
    }
    std::string_view trimmed = TrimBlanks(key);
    return trimmed.empty() || (trimmed[0] != ';' && trimmed[0] != '[');
}

// Outer blanks and quotes are accepted but do not read back: " x " returns as "x". A caller who
// needs the blanks has to put quotes around them.
bool IniDocument::IsValidValue(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Every Line, Section and view taken before this call is invalid afterwards, so callers work out
// their offsets and text first and then return.
void IniDocument::Replace(std::size_t begin, std::size_t end, std::string_view with) {
    text_.replace(begin, end - begin, with);
    Parse();
}

bool IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    // All three parts are checked before anything changes, so a false result leaves the document
    // as it was.
    if (!IsValidSectionName(section) || !IsValidKeyName(key) || !IsValidValue(value)) {
        return false;
    }
    section = TrimBlanks(section);
    key = TrimBlanks(key);
    std::string entry;
    if (const Section* s = FindSection(section)) {
        if (const Line* k = FindKey(*s, key)) {
            // Keeps the name as the file spells it, but drops the indent and the blanks around
            // '='. Replacing only up to end leaves the line's own ending alone: "  Foo = 1\n" set
            // to 2 through "foo" becomes "Foo=2\n".
            entry.append(NameOf(*k)).append("=").append(value);
            Replace(k->begin, k->end, entry);
            return true;
        }
        // The new key goes after the last line that is not blank, so blank lines that separate
        // this section from the next stay below it. In a section with no such line it goes right
        // under the header.
        std::uint32_t last = s->header;
        for (std::uint32_t i = s->header + 1; i < s->end; ++i) {
            if (lines_[i].kind != Kind::Blank) {
                last = i;
            }
        }
        const Line& after = lines_[last];
        if (after.eolEnd == after.end) {
            entry = "\r\n";  // the line had no end (last line of the file)
        }
        entry.append(key).append("=").append(value).append("\r\n");
        Replace(after.eolEnd, after.eolEnd, entry);
        return true;
    }
    if (!lines_.empty()) {
        const Line& last = lines_.back();
        if (last.eolEnd == last.end) {
            entry = "\r\n";
        }
        // Puts one blank line before the new section unless the text already ends in one. After
        // "a=1" with no line end, the first CR LF ends that line and this one makes the gap.
        if (last.kind != Kind::Blank) {
            entry += "\r\n";
        }
    }
    entry.append("[").append(section).append("]\r\n");
    entry.append(key).append("=").append(value).append("\r\n");
    Replace(text_.size(), text_.size(), entry);
    return true;
}

// Removes the first match only; if the key is repeated, the next one then becomes the value that
// lookups find.
bool IniDocument::DeleteKey(std::string_view section, std::string_view key) {
    const Section* s = FindSection(section);
    const Line* k = s != nullptr ? FindKey(*s, key) : nullptr;
    if (k == nullptr) {
        return false;
    }
    Replace(k->begin, k->eolEnd, {});
    return true;
}

bool IniDocument::DeleteSection(std::string_view section) {
    const Section* s = FindSection(section);
    if (s == nullptr) {
        return false;
    }
    std::size_t begin = lines_[s->header].begin;
    // The last section's end equals the table size and has no line to index, so the end of the
    // text is used. Comments and blank lines up to the next header go with the section.
    std::size_t end = s->end < lines_.size() ? lines_[s->end].begin : text_.size();
    Replace(begin, end, {});
    return true;
}

void IniDocument::Wipe() {
    // Must come before clear(), which sets the size to 0. Unlike a plain memset, explicit_bzero is
    // not optimised away. The tables are cleared too, since their offsets would point past the
    // empty text.
    explicit_bzero(text_.data(), text_.size());
    text_.clear();
    lines_.clear();
    sections_.clear();
}

}  // namespace pl
