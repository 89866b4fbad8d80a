// soup_text.h - the texts a session sends that carry values: replies and
// the headers of data messages, built whole in one growing buffer.
//
// Peer and host texts are XML-escaped (&, <, >, "), so an echoed value can
// neither break the element nor add attributes to it. Numbers are written
// with std::to_chars, so the host's locale never changes a byte on the
// wire. A text is never cut: when memory runs out the builder reports it
// and the caller sends nothing.
//
// One builder belongs to one thread at a time; Clear keeps the buffer, so a
// sender that builds many messages (alarm chunks) allocates once.
#ifndef PEERDOCK_SOUP_TEXT_H
#define PEERDOCK_SOUP_TEXT_H

#include <cstddef>
#include <cstdint>

class SoupText {
  public:
    SoupText() = default;
    ~SoupText();
    SoupText(const SoupText&) = delete;
    SoupText& operator=(const SoupText&) = delete;

    // Text as it is.
    SoupText& Lit(const char* text);
    // At most max bytes of text (up to its NUL), XML-escaped; null reads "".
    SoupText& Esc(const char* text, size_t max = SIZE_MAX);
    SoupText& Int(int64_t value);
    SoupText& UInt(uint64_t value);
    // Fixed notation with one decimal, as "%.1f" writes it in the C locale.
    SoupText& Fixed1(double value);
    // Raw bytes (a NUL and a payload behind a header).
    SoupText& Bytes(const void* data, size_t len);
    // Room for len more bytes without another allocation.
    void Reserve(size_t len);
    // Empties the text, keeps the buffer and clears a failure.
    void Clear();
    // Clear, with every byte of the buffer zeroed first: for a text that
    // held a secret.
    void Wipe();

    // False once an allocation failed; the text is then incomplete.
    bool ok() const { return !failed_; }
    const char* data() const { return buf_ != nullptr ? buf_ : ""; }
    size_t size() const { return len_; }

  private:
    bool Grow(size_t more);

    char* buf_ = nullptr;
    size_t len_ = 0;
    size_t cap_ = 0;
    bool failed_ = false;
};

// Writes text XML-escaped as SoupText::Esc does into out (size bytes,
// terminated), stopping before an escape that would not fit whole; null
// reads "". For replies built in a fixed buffer. Returns out.
char* SoupXmlEscape(const char* text, char* out, size_t size);

// Decimal texts as a peer writes them, independent of the locale. Leading
// blanks and a '+' are skipped, reading stops at the first character that
// does not fit; text that is no number reads 0.
// A signed 32-bit number; out of range saturates.
int32_t SoupParseInt32(const char* text);
// An unsigned 64-bit number; out of range saturates.
uint64_t SoupParseUInt64(const char* text);
// A float.
float SoupParseFloat(const char* text);

#endif  // PEERDOCK_SOUP_TEXT_H
