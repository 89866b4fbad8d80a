// pd_xml_reader.cpp - the library's own in-place XML reader behind the
// parser door (pd_xml.h).
//
// It reads what peers and cloud servers send: elements, attributes in single
// or double quotes, character text, CDATA sections, comments, processing
// instructions and a document type declaration (skipped; entities it
// declares are not expanded). The five predefined entities and decimal or
// lower-case hexadecimal character references are decoded; any other
// reference stays as written. Attribute values turn their white-space
// characters into blanks; text turns CR LF and lone CR into LF.
//
// The tree links elements as the project's parser does: child is the first
// child in document order, sibling the next element of another name at the
// same level, and elements of a name already met hang on a "next" chain of
// the first of that name.
//
// Hostile input: the reader never recurses (depth and sibling counts do not
// touch the stack), never reads outside [text, text + len), grows text and
// attribute arrays geometrically (linear time), and takes its memory from
// the library's heap seam, so an allocation failure ends the parse with an
// error text instead of a crash. A text that is not well-formed keeps the
// elements read so far and leaves "[error near line %d]: %s" in the root.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "pd_alloc.h"
#include "pd_xml.h"

namespace {

struct XNode {
    char* name = nullptr;
    char** attrs = nullptr;  // name, value pairs
    int32_t attr_count = 0;  // pairs
    int32_t attr_cap = 0;
    char* text = nullptr;  // in place (text_cap 0), or an owned buffer
    size_t text_len = 0;
    size_t text_cap = 0;
    XNode* parent = nullptr;
    XNode* child = nullptr;    // first child in document order
    XNode* sibling = nullptr;  // next element of another name
    XNode* next = nullptr;     // next element of the same name
    XNode* last_next = nullptr;
    XNode* all_next = nullptr;  // every allocated node, freed without recursion
};

// The document. Its first member is the root element, so the pointer the
// door hands out serves as both the root element and the document.
struct XDoc {
    XNode root;
    bool has_root = false;
    XNode* all = nullptr;
    char error[160] = "";
};

char kEmpty[1] = "";

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool EndsName(char c) {
    return IsSpace(c) || c == '/' || c == '>';
}

bool EndsAttrName(char c) {
    return EndsName(c) || c == '=';
}

// Decodes references in [p, p + n) in place and returns the new length.
// attribute: white-space characters become blanks; else CR LF and CR
// become LF.
size_t Decode(char* p, size_t n, bool attribute) {
    size_t out = 0;
    for (size_t i = 0; i < n;) {
        char c = p[i];
        if (c == '\r' && !attribute) {
            p[out++] = '\n';
            i += (i + 1 < n && p[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        if (attribute && IsSpace(c)) {
            p[out++] = ' ';
            ++i;
            continue;
        }
        if (c != '&') {
            p[out++] = c;
            ++i;
            continue;
        }
        // References are short; a ';' far away ends none (and looking no
        // further keeps a text full of '&' linear).
        const size_t kLongestRef = 16;
        size_t window = n - i < kLongestRef ? n - i : kLongestRef;
        const char* semi = static_cast<const char*>(std::memchr(p + i, ';', window));
        size_t ref_len = semi != nullptr ? static_cast<size_t>(semi - (p + i)) + 1 : 0;
        struct Named {
            const char* text;
            char value;
        };
        static const Named kNamed[] = {
            {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
        bool done = false;
        for (const Named& named : kNamed) {
            if (ref_len == std::strlen(named.text) &&
                std::memcmp(p + i, named.text, ref_len) == 0) {
                p[out++] = named.value;
                i += ref_len;
                done = true;
                break;
            }
        }
        if (!done && ref_len > 3 && p[i + 1] == '#') {
            bool hex = p[i + 2] == 'x';
            size_t digits_at = i + (hex ? 3 : 2);
            uint32_t code = 0;
            bool valid = digits_at < i + ref_len - 1;
            for (size_t k = digits_at; valid && k < i + ref_len - 1; ++k) {
                char d = p[k];
                uint32_t v;
                if (d >= '0' && d <= '9') {
                    v = static_cast<uint32_t>(d - '0');
                } else if (hex && d >= 'a' && d <= 'f') {
                    v = static_cast<uint32_t>(d - 'a' + 10);
                } else if (hex && d >= 'A' && d <= 'F') {
                    v = static_cast<uint32_t>(d - 'A' + 10);
                } else {
                    valid = false;
                    break;
                }
                code = code * (hex ? 16 : 10) + v;
                valid = code <= 0x10FFFF;
            }
            if (valid && code != 0) {
                // Every encoding is shorter than its reference.
                auto* q = reinterpret_cast<unsigned char*>(p + out);
                if (code < 0x80) {
                    q[0] = static_cast<unsigned char>(code);
                    out += 1;
                } else if (code < 0x800) {
                    q[0] = static_cast<unsigned char>(0xC0 | (code >> 6));
                    q[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
                    out += 2;
                } else if (code < 0x10000) {
                    q[0] = static_cast<unsigned char>(0xE0 | (code >> 12));
                    q[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
                    q[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
                    out += 3;
                } else {
                    q[0] = static_cast<unsigned char>(0xF0 | (code >> 18));
                    q[1] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
                    q[2] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
                    q[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
                    out += 4;
                }
                i += ref_len;
                done = true;
            }
        }
        if (!done) {
            p[out++] = c;  // a reference we do not know stays as written
            ++i;
        }
    }
    return out;
}

class Reader {
  public:
    Reader(char* text, size_t len, XDoc* doc)
        : s_(text), begin_(text), end_(text + len), doc_(doc) {}

    // Reads the whole text; on return every name and text is terminated.
    void Run();

  private:
    bool Fail(const char* where, const char* format, ...) __attribute__((format(printf, 3, 4)));
    bool Starts(const char* p, const char* word) const;
    char* Find(char* from, const char* word) const;
    bool AddAttr(XNode* node, char* name, char* value, const char* where);
    bool AddText(XNode* node, char* text, size_t len);
    void Link(XNode* node);
    void Close();
    bool ReadTag();
    bool ReadClosingTag();
    bool ReadText();
    bool ReadMarkup();
    void TerminateTexts();

    char* s_;
    char* begin_;
    char* end_;
    XDoc* doc_;
    XNode* current_ = nullptr;
    bool root_done_ = false;
};

bool Reader::Fail(const char* where, const char* format, ...) {
    int line = 1;
    for (const char* p = begin_; p < where && p < end_; ++p) {
        line += *p == '\n' ? 1 : 0;
    }
    char what[96];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof(what), format, args);
    va_end(args);
    std::snprintf(doc_->error, sizeof(doc_->error), "[error near line %d]: %s", line, what);
    return false;
}

bool Reader::Starts(const char* p, const char* word) const {
    size_t n = std::strlen(word);
    return static_cast<size_t>(end_ - p) >= n && std::memcmp(p, word, n) == 0;
}

// First occurrence of word at or after from, or null.
char* Reader::Find(char* from, const char* word) const {
    size_t n = std::strlen(word);
    for (char* p = from; static_cast<size_t>(end_ - p) >= n; ++p) {
        if (p[0] == word[0] && std::memcmp(p, word, n) == 0) {
            return p;
        }
    }
    return nullptr;
}

bool Reader::AddAttr(XNode* node, char* name, char* value, const char* where) {
    if (node->attr_count == node->attr_cap) {
        int32_t cap = node->attr_cap == 0 ? 4 : node->attr_cap * 2;
        void* grown = PdRealloc(node->attrs, static_cast<size_t>(cap) * 2 * sizeof(char*));
        if (grown == nullptr) {
            return Fail(where, "out of memory");
        }
        node->attrs = static_cast<char**>(grown);
        node->attr_cap = cap;
    }
    node->attrs[node->attr_count * 2] = name;
    node->attrs[node->attr_count * 2 + 1] = value;
    ++node->attr_count;
    return true;
}

// Texts stay in place while an element has one piece; a second piece moves
// them into an owned buffer that grows geometrically.
bool Reader::AddText(XNode* node, char* text, size_t len) {
    if (len == 0) {
        return true;
    }
    if (node->text_len == 0 && node->text_cap == 0) {
        node->text = text;
        node->text_len = len;
        return true;
    }
    size_t need = node->text_len + len + 1;
    if (need > node->text_cap) {
        size_t cap = node->text_cap == 0 ? 64 : node->text_cap;
        while (cap < need) {
            cap *= 2;
        }
        char* grown = static_cast<char*>(PdMalloc(cap));
        if (grown == nullptr) {
            return Fail(text, "out of memory");
        }
        std::memcpy(grown, node->text, node->text_len);
        if (node->text_cap > 0) {
            PdFree(node->text);
        }
        node->text = grown;
        node->text_cap = cap;
    }
    std::memcpy(node->text + node->text_len, text, len);
    node->text_len += len;
    node->text[node->text_len] = '\0';
    return true;
}

// Hangs a new element (name terminated) under the current one.
void Reader::Link(XNode* node) {
    if (current_ == nullptr) {
        return;  // the root
    }
    node->parent = current_;
    XNode* head = current_->child;
    if (head == nullptr) {
        current_->child = node;
        return;
    }
    XNode* last = head;
    for (XNode* same = head; same != nullptr; same = same->sibling) {
        if (std::strcmp(same->name, node->name) == 0) {
            XNode* tail = same->last_next != nullptr ? same->last_next : same;
            tail->next = node;
            same->last_next = node;
            return;
        }
        last = same;
    }
    last->sibling = node;
}

void Reader::Close() {
    current_ = current_->parent;
    if (current_ == nullptr) {
        root_done_ = true;
    }
}

// s_ is on the '<' of a start tag. Names are cut in place only once the
// whole tag has been read, because the byte after a name can be the '/' or
// '>' that the reading still needs.
bool Reader::ReadTag() {
    char* tag = s_;
    if (root_done_) {
        return Fail(tag, "markup outside of root element");
    }
    XNode* node;
    if (current_ == nullptr) {
        node = &doc_->root;
        doc_->has_root = true;
    } else {
        node = PdNew<XNode>();
        if (node == nullptr) {
            return Fail(tag, "out of memory");
        }
        node->all_next = doc_->all;
        doc_->all = node;
    }
    node->text = kEmpty;
    char* p = tag + 1;
    node->name = p;
    while (p < end_ && !EndsName(*p)) {
        ++p;
    }
    bool self_closing = false;
    for (;;) {
        while (p < end_ && IsSpace(*p)) {
            ++p;
        }
        if (p >= end_) {
            return Fail(tag, "missing >");
        }
        if (*p == '>') {
            ++p;
            break;
        }
        if (*p == '/') {
            if (p + 1 >= end_ || p[1] != '>') {
                return Fail(tag, "missing >");
            }
            self_closing = true;
            p += 2;
            break;
        }
        char* attr = p;
        while (p < end_ && !EndsAttrName(*p)) {
            ++p;
        }
        if (p == attr) {
            return Fail(tag, "missing >");  // a stray '='
        }
        char* value = kEmpty;
        char* scan = p;
        while (scan < end_ && IsSpace(*scan)) {
            ++scan;
        }
        if (scan < end_ && *scan == '=') {
            ++scan;
            while (scan < end_ && IsSpace(*scan)) {
                ++scan;
            }
            if (scan >= end_ || (*scan != '"' && *scan != '\'')) {
                return Fail(tag, "missing %c", '"');
            }
            char quote = *scan;
            auto* close = static_cast<char*>(
                std::memchr(scan + 1, quote, static_cast<size_t>(end_ - scan - 1)));
            if (close == nullptr) {
                return Fail(tag, "missing %c", quote);
            }
            value = scan + 1;
            value[Decode(value, static_cast<size_t>(close - value), true)] = '\0';
            p = close + 1;
        }
        if (!AddAttr(node, attr, value, tag)) {
            return false;
        }
    }
    // The tag is read: cut the names.
    char* q = node->name;
    while (!EndsName(*q)) {
        ++q;
    }
    *q = '\0';
    for (int32_t i = 0; i < node->attr_count; ++i) {
        q = node->attrs[i * 2];
        while (!EndsAttrName(*q)) {
            ++q;
        }
        *q = '\0';
    }
    Link(node);
    current_ = node;
    if (self_closing) {
        Close();
    }
    s_ = p;
    return true;
}

// s_ is on the '<' of "</".
bool Reader::ReadClosingTag() {
    char* tag = s_;
    char* name = s_ + 2;
    char* p = name;
    while (p < end_ && !EndsName(*p)) {
        ++p;
    }
    char* name_end = p;
    while (p < end_ && IsSpace(*p)) {
        ++p;
    }
    if (p >= end_ || *p != '>') {
        return Fail(tag, "missing >");
    }
    *name_end = '\0';
    if (current_ == nullptr || std::strcmp(current_->name, name) != 0) {
        return Fail(tag, "unexpected closing tag </%.40s>", name);
    }
    Close();
    s_ = p + 1;
    return true;
}

// Character text up to the next '<'. An in-place piece is terminated only
// at the end (TerminateTexts): its end is the '<' of the markup that
// follows, which is still to be read.
bool Reader::ReadText() {
    char* start = s_;
    auto* lt = static_cast<char*>(std::memchr(s_, '<', static_cast<size_t>(end_ - s_)));
    char* stop = lt != nullptr ? lt : end_;
    s_ = stop;
    if (current_ == nullptr) {
        return true;  // white space (or stray text) outside the root
    }
    size_t n = Decode(start, static_cast<size_t>(stop - start), false);
    if (current_->text_len == 0 && current_->text_cap == 0 && stop == end_) {
        // Text that runs to the end of the input: nothing behind it is ours
        // to overwrite, so it gets an owned buffer.
        current_->text_cap = 0;
        current_->text_len = 0;
        char* owned = static_cast<char*>(PdMalloc(n + 1));
        if (owned == nullptr) {
            return Fail(start, "out of memory");
        }
        std::memcpy(owned, start, n);
        owned[n] = '\0';
        current_->text = owned;
        current_->text_len = n;
        current_->text_cap = n + 1;
        return true;
    }
    return AddText(current_, start, n);
}

bool Reader::ReadMarkup() {
    if (Starts(s_, "<!--")) {
        char* close = Find(s_ + 4, "-->");
        if (close == nullptr) {
            return Fail(s_, "unclosed <!--");
        }
        s_ = close + 3;
        return true;
    }
    if (Starts(s_, "<![CDATA[")) {
        char* close = Find(s_ + 9, "]]>");
        if (close == nullptr) {
            return Fail(s_, "unclosed <![CDATA[");
        }
        if (current_ == nullptr) {
            return Fail(s_, "markup outside of root element");
        }
        char* text = s_ + 9;
        s_ = close + 3;
        // The ']' behind the text is read no more: cut it now, so a piece
        // kept in place is already terminated.
        *close = '\0';
        return AddText(current_, text, static_cast<size_t>(close - text));
    }
    if (Starts(s_, "<?")) {
        char* close = Find(s_ + 2, "?>");
        if (close == nullptr) {
            return Fail(s_, "unclosed <?");
        }
        s_ = close + 2;
        return true;
    }
    if (Starts(s_, "<!DOCTYPE")) {
        if (doc_->has_root) {
            return Fail(s_, "markup outside of root element");
        }
        // To the '>' that ends the declaration, past an internal subset in
        // brackets and quoted literals.
        char* p = s_ + 9;
        int brackets = 0;
        char quote = 0;
        while (p < end_ && (quote != 0 || brackets > 0 || *p != '>')) {
            if (quote != 0) {
                quote = *p == quote ? 0 : quote;
            } else if (*p == '"' || *p == '\'') {
                quote = *p;
            } else if (*p == '[') {
                ++brackets;
            } else if (*p == ']' && brackets > 0) {
                --brackets;
            }
            ++p;
        }
        if (p >= end_) {
            return Fail(s_, "unclosed <!DOCTYPE");
        }
        s_ = p + 1;
        return true;
    }
    if (Starts(s_, "</")) {
        return ReadClosingTag();
    }
    if (Starts(s_, "<!")) {
        return Fail(s_, "unknown markup");
    }
    return ReadTag();
}

void Reader::TerminateTexts() {
    auto terminate = [](XNode* node) {
        if (node->text_cap == 0 && node->text_len > 0) {
            node->text[node->text_len] = '\0';
        }
    };
    if (doc_->has_root) {
        terminate(&doc_->root);
    }
    for (XNode* node = doc_->all; node != nullptr; node = node->all_next) {
        terminate(node);
    }
}

void Reader::Run() {
    while (s_ < end_) {
        bool ok = *s_ == '<' ? ReadMarkup() : ReadText();
        if (!ok) {
            break;
        }
    }
    if (doc_->error[0] == '\0') {
        if (current_ != nullptr) {
            Fail(end_, "unclosed tag <%.40s>", current_->name);
        } else if (!doc_->has_root) {
            Fail(end_, "root tag missing");
        }
    }
    // A tag cut short left its name unterminated: such an element is the
    // current one only when its tag was read whole, so every linked name is
    // terminated; an unlinked root is given the empty name.
    if (doc_->has_root && current_ == nullptr && !root_done_) {
        doc_->root.name = kEmpty;
        doc_->root.attr_count = 0;
    }
    TerminateTexts();
}

}  // namespace

namespace {

void* Parse(char* text, size_t len) {
    XDoc* doc = PdNew<XDoc>();
    if (doc == nullptr) {
        return nullptr;
    }
    doc->root.text = kEmpty;
    doc->root.name = kEmpty;
    if (text == nullptr) {
        text = kEmpty;
        len = 0;
    }
    Reader reader(text, len, doc);
    reader.Run();
    return doc;
}

const XNode* Node(const void* element) {
    return static_cast<const XNode*>(element);
}

const char* Error(const void* root) {
    return reinterpret_cast<const XDoc*>(root)->error;
}

void Free(void* root) {
    auto* doc = reinterpret_cast<XDoc*>(root);
    if (doc == nullptr) {
        return;
    }
    auto release = [](XNode* node) {
        PdFree(node->attrs);
        if (node->text_cap > 0) {
            PdFree(node->text);
        }
    };
    XNode* node = doc->all;
    while (node != nullptr) {
        XNode* next = node->all_next;
        release(node);
        PdDelete(node);
        node = next;
    }
    release(&doc->root);
    PdDelete(doc);
}

const char* Name(const void* element) {
    return Node(element)->name != nullptr ? Node(element)->name : "";
}

const char* Text(const void* element) {
    return Node(element)->text != nullptr ? Node(element)->text : "";
}

const char* FirstAttrName(const void* element) {
    return Node(element)->attr_count > 0 ? Node(element)->attrs[0] : nullptr;
}

const char* FirstAttrValue(const void* element) {
    return Node(element)->attr_count > 0 ? Node(element)->attrs[1] : nullptr;
}

const char* Attr(const void* element, const char* name) {
    const XNode* node = Node(element);
    for (int32_t i = 0; i < node->attr_count; ++i) {
        if (std::strcmp(node->attrs[i * 2], name) == 0) {
            return node->attrs[i * 2 + 1];
        }
    }
    return nullptr;
}

const void* Child(const void* element) {
    return Node(element)->child;
}

const void* Sibling(const void* element) {
    return Node(element)->sibling;
}

static_assert(offsetof(XDoc, root) == 0, "the root element opens the document");

const PdXmlParser kReader = {Parse,         Error,          Free,  Name,    Text,
                             FirstAttrName, FirstAttrValue, Child, Sibling, Attr};

}  // namespace

const PdXmlParser* PdXmlBuiltinParser() {
    return &kReader;
}
