// CP936 <-> UTF-16 through glibc iconv, UTF-8 <-> UTF-16 by hand.
//
// iconv stops at the first bad sequence; the loops below restart it after
// replacing that sequence, so one stray byte never cuts a text short. UTF-8 is
// decoded here rather than by iconv so that each maximal invalid subpart gives
// exactly one U+FFFD, as the Unicode standard recommends and Windows does.
#include "pl/codepage.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace pl::cp {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr const char* kUtf16Name =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

enum class Page { Gbk, Utf8, Unknown };

Page Classify(UINT cp) {
    if (cp == ACP || cp == CP_ACP) {
        return Page::Gbk;
    }
    if (cp == UTF8) {
        return Page::Utf8;
    }
    return Page::Unknown;
}

iconv_t InvalidDescriptor() {
    return reinterpret_cast<iconv_t>(-1);
}

// Set when this thread's descriptors were closed at its end. Code may still
// convert after that: the exit hooks of a thread not started through pl run
// when the system ends the thread's thread_local objects, possibly after
// the descriptors below. A bool needs no destructor, so it stays readable
// until the thread is gone.
thread_local bool t_descriptorsClosed = false;

// One pair of descriptors per thread: iconv_t keeps shift state and must not
// be shared between threads; opening one per call costs more than converting
// a short text.
class ThreadIconv {
  public:
    ~ThreadIconv() {
        if (toUtf16_ != InvalidDescriptor()) {
            iconv_close(toUtf16_);
        }
        if (fromUtf16_ != InvalidDescriptor()) {
            iconv_close(fromUtf16_);
        }
        t_descriptorsClosed = true;
    }
    iconv_t ToUtf16() { return Get(toUtf16_, kUtf16Name, "CP936"); }
    iconv_t FromUtf16() { return Get(fromUtf16_, "CP936", kUtf16Name); }

  private:
    static iconv_t Get(iconv_t& slot, const char* to, const char* from) {
        if (slot == InvalidDescriptor()) {
            slot = iconv_open(to, from);
        } else {
            iconv(slot, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        }
        return slot;
    }
    iconv_t toUtf16_ = InvalidDescriptor();
    iconv_t fromUtf16_ = InvalidDescriptor();
};

ThreadIconv& Iconv() {
    thread_local ThreadIconv descriptors;
    return descriptors;
}

// The descriptor of one conversion: the thread's own while they live, else
// one opened for this conversion alone and closed with it.
class Descriptor {
  public:
    explicit Descriptor(bool toUtf16) {
        if (!t_descriptorsClosed) {
            cd_ = toUtf16 ? Iconv().ToUtf16() : Iconv().FromUtf16();
        } else {
            cd_ = toUtf16 ? iconv_open(kUtf16Name, "CP936") : iconv_open("CP936", kUtf16Name);
            owned_ = true;
        }
    }
    ~Descriptor() {
        if (owned_ && cd_ != InvalidDescriptor()) {
            iconv_close(cd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    iconv_t get() const { return cd_; }

  private:
    iconv_t cd_ = InvalidDescriptor();
    bool owned_ = false;
};

bool IsAscii(std::string_view in) {
    for (unsigned char c : in) {
        if (c >= 0x80) {
            return false;
        }
    }
    return true;
}

std::u16string GbkToUtf16(std::string_view in) {
    std::u16string out;
    out.reserve(in.size());
    const Descriptor descriptor(true);
    iconv_t cd = descriptor.get();
    std::size_t pos = 0;
    char16_t buf[256];
    while (pos < in.size()) {
        unsigned char c = static_cast<unsigned char>(in[pos]);
        if (c < 0x80) {  // ASCII needs no iconv call
            out.push_back(c);
            ++pos;
            continue;
        }
        if (cd == InvalidDescriptor()) {
            out.push_back(kReplacement);
            pos += CharLength(in, pos);
            continue;
        }
        // Hand iconv the run up to the next ASCII byte.
        std::size_t end = pos;
        while (end < in.size() && static_cast<unsigned char>(in[end]) >= 0x80) {
            end += CharLength(in, end);
        }
        end = std::min(end, in.size());
        char* src = const_cast<char*>(in.data() + pos);
        std::size_t srcLeft = end - pos;
        while (srcLeft > 0) {
            char* dst = reinterpret_cast<char*>(buf);
            std::size_t dstLeft = sizeof(buf);
            std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
            int err = errno;
            out.append(buf, (sizeof(buf) - dstLeft) / sizeof(char16_t));
            if (r != static_cast<std::size_t>(-1)) {
                break;
            }
            if (err == E2BIG) {
                continue;
            }
            // EILSEQ or EINVAL: replace one character and go on after it.
            std::size_t at = static_cast<std::size_t>(src - in.data());
            std::size_t skip = std::min(CharLength(in, at), srcLeft);
            out.push_back(kReplacement);
            src += skip;
            srcLeft -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        pos = end;
    }
    return out;
}

std::string Utf16ToGbk(std::u16string_view in) {
    std::string out;
    out.reserve(in.size() * 2);
    const Descriptor descriptor(false);
    iconv_t cd = descriptor.get();
    std::size_t pos = 0;
    char buf[512];
    while (pos < in.size()) {
        char16_t c = in[pos];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++pos;
            continue;
        }
        std::size_t end = pos;
        while (end < in.size() && in[end] >= 0x80) {
            ++end;
        }
        if (cd == InvalidDescriptor()) {
            out.append(end - pos, '?');
            pos = end;
            continue;
        }
        char* src = reinterpret_cast<char*>(const_cast<char16_t*>(in.data() + pos));
        std::size_t srcLeft = (end - pos) * sizeof(char16_t);
        while (srcLeft > 0) {
            char* dst = buf;
            std::size_t dstLeft = sizeof(buf);
            std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
            int err = errno;
            out.append(buf, sizeof(buf) - dstLeft);
            if (r != static_cast<std::size_t>(-1)) {
                break;
            }
            if (err == E2BIG) {
                continue;
            }
            // One character the code page lacks (or a lone surrogate): "?".
            std::size_t at =
                static_cast<std::size_t>(reinterpret_cast<const char16_t*>(src) - in.data());
            std::size_t units = 1;
            if (in[at] >= 0xD800 && in[at] <= 0xDBFF && at + 1 < end && in[at + 1] >= 0xDC00 &&
                in[at + 1] <= 0xDFFF) {
                units = 2;
            }
            units = std::min(units, srcLeft / sizeof(char16_t));
            out.push_back('?');
            src += units * sizeof(char16_t);
            srcLeft -= units * sizeof(char16_t);
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        pos = end;
    }
    return out;
}

// Decodes one UTF-8 sequence at in[i]; returns its code point (U+FFFD for a
// maximal invalid subpart) and advances i past what it consumed.
char32_t DecodeUtf8(std::string_view in, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) {
            lo = 0xA0;
        } else if (b0 == 0xED) {
            hi = 0x9F;  // no surrogates
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) {
            lo = 0x90;
        } else if (b0 == 0xF4) {
            hi = 0x8F;
        }
    } else {
        ++i;
        return kReplacement;
    }
    ++i;
    for (int k = 0; k < need; ++k) {
        if (i >= in.size()) {
            return kReplacement;
        }
        unsigned char b = byte(i);
        unsigned char min = k == 0 ? lo : 0x80;
        unsigned char max = k == 0 ? hi : 0xBF;
        if (b < min || b > max) {
            return kReplacement;  // the byte that broke the sequence starts the next one
        }
        cp = (cp << 6) | (b & 0x3F);
        ++i;
    }
    return cp;
}

std::u16string Utf8ToUtf16(std::string_view in) {
    std::u16string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        char32_t cp = DecodeUtf8(in, i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string Utf16ToUtf8(std::u16string_view in) {
    std::string out;
    out.reserve(in.size() * 3);
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t c = in[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
            in[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;  // lone surrogate
        }
        AppendUtf8(out, c);
    }
    return out;
}

}  // namespace

std::u16string ToUtf16(std::string_view in, UINT from) {
    switch (Classify(from)) {
        case Page::Gbk:
            return GbkToUtf16(in);
        case Page::Utf8:
            return Utf8ToUtf16(in);
        case Page::Unknown:
            break;
    }
    return {};
}

std::string FromUtf16(std::u16string_view in, UINT to) {
    switch (Classify(to)) {
        case Page::Gbk:
            return Utf16ToGbk(in);
        case Page::Utf8:
            return Utf16ToUtf8(in);
        case Page::Unknown:
            break;
    }
    return {};
}

std::string Convert(std::string_view in, UINT from, UINT to) {
    if (Classify(from) == Page::Unknown || Classify(to) == Page::Unknown) {
        return {};
    }
    if (IsAscii(in)) {  // both pages agree on ASCII
        return std::string(in);
    }
    return FromUtf16(ToUtf16(in, from), to);
}

Utf8String ToUtf8(std::string_view gbk) {
    return Utf8String::FromBytes(Convert(gbk, ACP, UTF8));
}

std::string ToGbk(const Utf8String& utf8) {
    return Convert(utf8.view(), UTF8, ACP);
}

std::string ToGbk(std::u8string_view utf8) {
    return Convert(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()), UTF8,
                   ACP);
}

std::size_t CutAtCharBoundary(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text.size();
    }
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t n = CharLength(text, i);
        if (i + n > maxBytes) {
            break;
        }
        i += n;
    }
    return i;
}

}  // namespace pl::cp
