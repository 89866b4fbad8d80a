// Pictures of a label: the template's picture data and the three file
// formats labels use (see report/images.h).
//
// Each decoder reads the picture's size from its header first and refuses
// anything over limits::kMaxImageSide before a pixel buffer exists; the BMP
// reader checks every offset against the data it was given.
#include "report/images.h"

#include <jpeglib.h>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "pl/str.h"
#include "report/limits.h"

namespace report {
namespace {

// Turns picture bytes into cairo surfaces and converts between a template's hex picture text and
// plain image files. Sniff names the format from the leading bytes, and DecodeImage,
// UnpackPictureData and PackPictureData branch on its answer. A decoder checks the header's size,
// creates the surface, fills it with 32-bit pixels and hands it to the caller's pointer as the
// last step, so a failed decode leaves that pointer alone. PNG pixels come from cairo itself, JPEG
// pixels from the second of two libjpeg passes, and BMP pixels from the loop in DecodeBmp.
enum class Format { None, Png, Jpeg, Bmp };

// The length test comes first in each branch so the comparison stays inside the view. A match
// proves the leading bytes and nothing more, so the decoders still have to expect damaged data.
Format Sniff(std::string_view b) {
    if (b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0) {
        return Format::Png;
    }
    if (b.size() >= 3 && std::memcmp(b.data(), "\xFF\xD8\xFF", 3) == 0) {
        return Format::Jpeg;
    }
    if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') {
        return Format::Bmp;
    }
    return Format::None;
}

// The top byte is widened before its shift because 0x80 or more shifted by 24 would not fit in
// int. Bytes 2C 01 00 00 give 300. The caller must have checked that four bytes are there.
uint32_t Le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Be32(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

Status TooLarge(long w, long h) {
    return Status::Fail(kPrepare, pl::str::Format("图片尺寸无效（%ld x %ld，最大 %d x %d）", w, h,
                                                  limits::kMaxImageSide, limits::kMaxImageSide));
}

// Takes long so a header value is tested before it is narrowed to the int that cairo wants. Zero
// and negative sides fail too.
bool SizeOk(long w, long h) {
    return w >= 1 && h >= 1 && w <= limits::kMaxImageSide && h <= limits::kMaxImageSide;
}

Status NewSurface(int w, int h, SurfacePtr* out) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // cairo reports failure through the status of the surface it returns, not through a null
    // pointer, and that error surface still has to be destroyed.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return Status::Fail(kInternal, "无法为图片分配内存");
    }
    out->reset(s);
    return Status::Ok();
}

// --- PNG through cairo's own reader ---------------------------------------

struct PngReader {
    std::string_view data;
    // Bytes already handed to cairo. It never passes data.size(), which keeps the subtraction in
    // ReadPng from wrapping.
    size_t pos = 0;
};

cairo_status_t ReadPng(void* closure, unsigned char* buf, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    // All or nothing: a request beyond the end copies no bytes and makes cairo give up with an
    // error surface, which DecodePng turns into a Status.
    if (r->data.size() - r->pos < length) {
        return CAIRO_STATUS_READ_ERROR;
    }
    std::memcpy(buf, r->data.data() + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

Status DecodePng(std::string_view b, SurfacePtr* out) {
    const auto* u = reinterpret_cast<const unsigned char*>(b.data());
    // 24 bytes cover the 8-byte signature, the first chunk's length and type, and the width and
    // height at offsets 16 and 20 that are read next.
    if (b.size() < 24 || std::memcmp(u + 12, "IHDR", 4) != 0) {
        return Status::Fail(kPrepare, "PNG图片已损坏");
    }
    const uint32_t w = Be32(u + 16), h = Be32(u + 20);
    if (!SizeOk(w, h)) {
        return TooLarge(w, h);
    }
    // The reader can live on the stack because cairo reads the whole stream before the call
    // returns.
    PngReader r{b, 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(ReadPng, &r);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return Status::Fail(kPrepare, "PNG图片已损坏");
    }
    out->reset(s);
    return Status::Ok();
}

// --- JPEG through libjpeg ---------------------------------------------------

struct JpegError {
    // Must stay the first member: the callbacks get a pointer to mgr and cast it back to the whole
    // JpegError.
    jpeg_error_mgr mgr;
    // Filled by setjmp in DecodeJpegRaw and usable only while that call is still running.
    std::jmp_buf jump;
    // Lives in the caller's struct, so the text DecodeJpegRaw returns is still there after its
    // frame is gone.
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return, so this saves the text and jumps back to the
// setjmp in DecodeJpegRaw, which cleans up.
void JpegFail(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}
// Swallows warnings and trace messages: recoverable damage does not stop the decode by itself, and
// nothing is printed to stderr.
void JpegQuiet(j_common_ptr, int) {}

// A progressive file may hold any number of scans, and each one walks the
// whole picture again: a small file of thousands of scans would hold the
// print for minutes. Real pictures have about ten.
constexpr int kMaxJpegScans = 500;

void JpegProgress(j_common_ptr cinfo) {
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    // Scan 500 still passes and scan 501 ends the decode by the same jump as a libjpeg error.
    if (cinfo->is_decompressor && d->input_scan_number > kMaxJpegScans) {
        auto* e = reinterpret_cast<JpegError*>(cinfo->err);
        std::snprintf(e->message, sizeof e->message, "too many scans (over %d)", kMaxJpegScans);
        std::longjmp(e->jump, 1);
    }
}

// Only plain C objects live in this frame, so the longjmp of libjpeg's
// error exit skips no destructor. Returns an error text or nullptr.
const char* DecodeJpegRaw(const unsigned char* data, unsigned long size, unsigned char* pixels,
                          int stride, int* w, int* h, bool sizeOnly, JpegError* err) {
    jpeg_decompress_struct cinfo;
    // setjmp is armed before jpeg_create_decompress, so an error inside that call reaches
    // jpeg_destroy_decompress early. The zeroed struct makes that cleanup find nothing to free.
    std::memset(&cinfo, 0, sizeof cinfo);
    jpeg_progress_mgr progress;
    std::memset(&progress, 0, sizeof progress);
    progress.progress_monitor = JpegProgress;
    // jpeg_std_error fills in all the default handlers, so the two overrides have to follow it.
    cinfo.err = jpeg_std_error(&err->mgr);
    err->mgr.error_exit = JpegFail;
    err->mgr.emit_message = JpegQuiet;
    if (setjmp(err->jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return err->message;
    }
    jpeg_create_decompress(&cinfo);
    // Has to come after jpeg_create_decompress, which clears the struct except for err and
    // client_data.
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    *w = static_cast<int>(cinfo.image_width);
    *h = static_cast<int>(cinfo.image_height);
    if (sizeOnly) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    // libjpeg does not convert these two to RGB, so the BGRA output requested below would fail.
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&cinfo);
        return "CMYK JPEG";
    }
    cinfo.out_color_space = JCS_EXT_BGRA;  // cairo ARGB32 on little-endian hosts
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Points straight into the surface, so libjpeg writes the pixels without a copy. The
        // stride comes from cairo and may exceed the row's own bytes.
        JSAMPROW row = pixels + static_cast<size_t>(cinfo.output_scanline) * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
}

// Reads the file twice: once for the size, then, with a surface of that size, for the pixels. The
// surface is owned here and not in DecodeJpegRaw, where a longjmp could skip its destructor.
Status DecodeJpeg(std::string_view b, SurfacePtr* out) {
    const auto* u = reinterpret_cast<const unsigned char*>(b.data());
    JpegError err{};
    int w = 0, h = 0;
    // The null buffer is never touched, since sizeOnly returns right after the header.
    if (const char* why = DecodeJpegRaw(u, b.size(), nullptr, 0, &w, &h, true, &err)) {
        return Status::Fail(kPrepare, std::string("JPEG图片已损坏：") + why);
    }
    if (!SizeOk(w, h)) {
        return TooLarge(w, h);
    }
    SurfacePtr s;
    Status st = NewSurface(w, h, &s);
    if (!st.ok()) {
        return st;
    }
    // cairo asks for a flush before its pixels are changed directly and for mark_dirty afterwards.
    cairo_surface_flush(s.get());
    unsigned char* pixels = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    if (const char* why = DecodeJpegRaw(u, b.size(), pixels, stride, &w, &h, false, &err)) {
        return Status::Fail(kPrepare, std::string("JPEG图片已损坏：") + why);
    }
    for (int y = 0; y < h; ++y) {  // opaque, whatever libjpeg left in the fourth byte
        for (int x = 0; x < w; ++x) {
            pixels[static_cast<size_t>(y) * stride + x * 4 + 3] = 0xFF;
        }
    }
    cairo_surface_mark_dirty(s.get());
    *out = std::move(s);
    return Status::Ok();
}

// --- BMP: uncompressed 1/4/8/24/32-bit and 16/32-bit bit fields -----------

int MaskShift(uint32_t mask) {
    int s = 0;
    // The test for zero ends the loop for an empty mask. For 0x03E0 the result is 5.
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++s;
    }
    return s;
}
int MaskBits(uint32_t mask) {
    int n = 0;
    for (; mask != 0; mask >>= 1) {
        n += mask & 1;
    }
    return n;
}
uint8_t Channel(uint32_t px, uint32_t mask) {
    if (mask == 0) {
        return 0;
    }
    const uint32_t v = (px & mask) >> MaskShift(mask);
    const int bits = MaskBits(mask);
    // Scales to 0..255. A 5-bit 31 becomes 255 and a 5-bit 16 becomes 4080 / 31 = 131, while a
    // 10-bit 1023 is cut to 1023 >> 2 = 255.
    return static_cast<uint8_t>(bits >= 8 ? v >> (bits - 8) : (v * 255) / ((1u << bits) - 1));
}

Status DecodeBmp(std::string_view b, SurfacePtr* out) {
    const auto* u = reinterpret_cast<const unsigned char*>(b.data());
    const Status broken = Status::Fail(kPrepare, "BMP图片已损坏或格式不受支持");
    if (b.size() < 26) {
        return broken;
    }
    const uint32_t dataOffset = Le32(u + 10);
    const uint32_t headerSize = Le32(u + 14);
    // The sum is done in 64 bits so a huge header size cannot wrap. Passing it guarantees 54
    // bytes, which covers the fixed fields read below.
    if (headerSize < 40 || 14ull + headerSize > b.size()) {
        return broken;  // OS/2 headers are not met on labels
    }
    const int32_t w = static_cast<int32_t>(Le32(u + 18));
    const int32_t rawH = static_cast<int32_t>(Le32(u + 22));
    const uint16_t bpp = Le16(u + 28);
    const uint32_t compression = Le32(u + 30);
    uint32_t colors = Le32(u + 46);
    // A negative height means the rows are stored from the top down; the usual order is bottom up.
    const bool topDown = rawH < 0;
    const long h = topDown ? -static_cast<long>(rawH) : rawH;
    if (!SizeOk(w, h)) {
        return TooLarge(w, h);
    }
    uint32_t rMask = 0x00FF0000, gMask = 0x0000FF00, bMask = 0x000000FF, aMask = 0;
    if (compression == 3 && (bpp == 16 || bpp == 32)) {  // BI_BITFIELDS
        // A 40-byte header is followed by the masks and a longer one from 52 bytes holds them
        // itself; both put them at offset 54.
        const size_t at = headerSize >= 52 ? 14 + 40 : 14 + headerSize;
        if (at + 12 > b.size()) {
            return broken;
        }
        rMask = Le32(u + at);
        gMask = Le32(u + at + 4);
        bMask = Le32(u + at + 8);
        if (headerSize >= 56) {
            aMask = Le32(u + 14 + 52);
        }
    } else if (compression == 0 && bpp == 16) {
        rMask = 0x7C00;
        gMask = 0x03E0;
        bMask = 0x001F;
    } else if (compression != 0) {
        return broken;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        return broken;
    }
    const uint8_t* palette = nullptr;
    if (bpp <= 8) {
        // Zero stands for a full palette, and a larger count is cut to what the depth can address,
        // for example 16 at 4 bits.
        if (colors == 0 || colors > (1u << bpp)) {
            colors = 1u << bpp;
        }
        const size_t at = 14 + headerSize;
        if (at + colors * 4ull > b.size()) {
            return broken;
        }
        palette = u + at;
    }
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 15 bytes and take (120 + 31) / 32 * 4 =
    // 16.
    const size_t rowBytes = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
    // The offset is tested first so the subtraction cannot wrap.
    if (dataOffset > b.size() || rowBytes * static_cast<size_t>(h) > b.size() - dataOffset) {
        return broken;
    }
    SurfacePtr s;
    Status st = NewSurface(w, static_cast<int>(h), &s);
    if (!st.ok()) {
        return st;
    }
    cairo_surface_flush(s.get());
    unsigned char* pixels = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    for (long y = 0; y < h; ++y) {
        const uint8_t* row =
            u + dataOffset + rowBytes * static_cast<size_t>(topDown ? y : h - 1 - y);
        auto* dst = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * stride);
        for (long x = 0; x < w; ++x) {
            uint8_t r = 0, g = 0, bl = 0, a = 0xFF;
            if (bpp <= 8) {
                const size_t bit = static_cast<size_t>(x) * bpp;
                const uint8_t byte = row[bit / 8];
                // The leftmost pixel sits in the high bits. At 4 bits, x = 3 is bit 12, so byte 1
                // is shifted by 8 - 4 - 4 = 0 and its low half is the index.
                const uint32_t index = (byte >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                // An index beyond the palette shows entry 0 instead of reading past the checked
                // bytes.
                const uint8_t* p = palette + 4 * (index < colors ? index : 0);
                bl = p[0];
                g = p[1];
                r = p[2];
            } else if (bpp == 24) {
                bl = row[x * 3];
                g = row[x * 3 + 1];
                r = row[x * 3 + 2];
            } else {
                const uint32_t px = bpp == 16 ? Le16(row + x * 2) : Le32(row + x * 4);
                r = Channel(px, rMask);
                g = Channel(px, gMask);
                bl = Channel(px, bMask);
                a = aMask != 0 ? Channel(px, aMask) : 0xFF;
            }
            // cairo wants premultiplied alpha.
            r = static_cast<uint8_t>(r * a / 255);
            g = static_cast<uint8_t>(g * a / 255);
            bl = static_cast<uint8_t>(bl * a / 255);
            // Built as one native word because that is how cairo defines ARGB32, so byte order
            // needs no care here.
            dst[x] = (static_cast<uint32_t>(a) << 24) | (r << 16) | (g << 8) | bl;
        }
    }
    cairo_surface_mark_dirty(s.get());
    *out = std::move(s);
    return Status::Ok();
}

std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace

// Undoes PackPictureData: hex to bytes, then the class tag, then an optional length. Data that
// already starts with a signature keeps its first bytes unless they are a matching length.
Status UnpackPictureData(std::string_view hex, std::string* imageBytes) {
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size();) {
        if (hex[i] == ' ' || hex[i] == '\r' || hex[i] == '\n' || hex[i] == '\t') {
            ++i;
            continue;
        }
        const int hi = pl::str::HexDigit(hex[i]);
        // A lone last digit has no partner and counts as damage.
        const int lo = i + 1 < hex.size() ? pl::str::HexDigit(hex[i + 1]) : -1;
        if (hi < 0 || lo < 0) {
            return Status::Fail(kPrepare, "图片数据已损坏");
        }
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // A class-name tag (length byte + name), then the graphic's own stream:
    // some classes write a 4-byte length before the file.
    std::string_view rest = bytes;
    if (!rest.empty() && Sniff(rest) == Format::None) {
        const size_t tag = static_cast<unsigned char>(rest[0]);
        if (1 + tag <= rest.size()) {
            rest.remove_prefix(1 + tag);
        }
    }
    // The length comes first when it counts exactly the bytes after it,
    // even when its bytes read like a file's signature (a picture of 19778
    // bytes has a length starting with "BM").
    if (rest.size() > 4 &&
        Le32(reinterpret_cast<const unsigned char*>(rest.data())) == rest.size() - 4 &&
        Sniff(rest.substr(4)) != Format::None) {
        rest.remove_prefix(4);
    }
    // Second chance for a 4-byte prefix whose value does not match the remaining size.
    if (Sniff(rest) == Format::None && rest.size() > 4 && Sniff(rest.substr(4)) != Format::None) {
        rest.remove_prefix(4);
    }
    if (Sniff(rest) == Format::None) {
        return Status::Fail(kPrepare, "图片格式不受支持（仅支持 PNG、JPEG、BMP）");
    }
    *imageBytes = std::string(rest);
    return Status::Ok();
}

// The format picks the wrapping: PNG gets just a tag, JPEG and BMP a tag and a length. Unknown
// bytes give an empty string.
std::string PackPictureData(std::string_view imageBytes) {
    const auto lengthPrefix = [&] {
        const uint32_t n = static_cast<uint32_t>(imageBytes.size());
        std::string p(4, '\0');
        for (int i = 0; i < 4; ++i) {
            p[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
        }
        return p;
    };
    switch (Sniff(imageBytes)) {
        case Format::Png:
            // The leading byte is the length of the name, 10 here and 7 for TBitmap, so it must
            // change along with the name.
            return Hex(std::string("\x0ATPNGObject") + std::string(imageBytes));
        case Format::Jpeg:
            return Hex(std::string("\x0ATJPEGImage") + lengthPrefix() + std::string(imageBytes));
        case Format::Bmp:
            return Hex(std::string("\x07TBitmap") + lengthPrefix() + std::string(imageBytes));
        case Format::None:
            break;
    }
    return {};
}

Status DecodeImage(std::string_view bytes, SurfacePtr* out) {
    switch (Sniff(bytes)) {
        case Format::Png:
            return DecodePng(bytes, out);
        case Format::Jpeg:
            return DecodeJpeg(bytes, out);
        case Format::Bmp:
            return DecodeBmp(bytes, out);
        case Format::None:
            break;
    }
    return Status::Fail(kPrepare, "图片格式不受支持（仅支持 PNG、JPEG、BMP）");
}

}  // namespace report
