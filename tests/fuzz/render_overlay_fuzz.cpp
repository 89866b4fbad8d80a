// Any bytes as a script of overlay calls (texts of any bytes and length,
// codes, flags, frame rectangles of any size) and of fitting and valid-area
// sums (sizes, ratios, points). Nothing may crash, leak or overflow; every
// box stays a rectangle and a list never runs past the picture's bottom.
#include <window/overlaymodel.h>
#include <window/validarea.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_check.h"

namespace {

using fuzz::Check;

// Decodes the input front to back through one cursor. Reads past the end give zeros, so a call cut
// short by the input still runs with complete arguments. Byte stops at size_ and Text clamps its
// length, so pos_ never passes size_.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return pos_ >= size_; }
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // Big-endian: bytes 00 00 01 00 give 256. The copy keeps the bit pattern, so FF FF FF FF gives
    // -1 and the full int32 range is reachable.
    int32_t Int() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v = (v << 8) | Byte();
        }
        int32_t out;
        std::memcpy(&out, &v, sizeof out);
        return out;
    }
    // Signed 16.16 fixed point: raw 0x00018000 is 98304 and gives 1.5. Zero and negative ratios
    // occur, NaN and infinity cannot.
    double Ratio() {
        const int32_t raw = Int();
        return static_cast<double>(raw) / 65536.0;
    }
    std::string Text() {
        size_t len = Byte();
        // Lengths 0 to 254 fit the one byte; 255 means that four more bytes follow, whose low 16
        // bits are the length, up to 65535.
        if (len == 255) {
            len = static_cast<size_t>(static_cast<uint16_t>(Int()));
        }
        len = std::min(len, size_ - std::min(pos_, size_));
        std::string out(reinterpret_cast<const char*>(data_ + std::min(pos_, size_)), len);
        pos_ += len;
        return out;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

void CheckLayout(const OverlayModel& model, Reader& in) {
    // Braces evaluate left to right, so the four coordinates are taken in input order. Nothing
    // orders them, so inverted and empty rectangles occur too.
    const OverlayRect r{in.Int(), in.Int(), in.Int(), in.Int()};
    const uint8_t flags = in.Byte();
    const OverlaySwitches sw{(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0};
    const auto boxes = model.Layout(r, sw);
    // List items are recognised by height alone, so any other box of that height must meet the
    // same rule. Pictures whose bottom is within 64 of INT32_MIN are exempt.
    for (const auto& box : boxes) {
        // A list item never starts at or below the picture's bottom.
        const bool listItem = box.rect.bottom - box.rect.top == kOverlayItemHeight;
        Check(!listItem || box.rect.top < r.bottom || r.bottom < INT32_MIN + 64);
    }
    // An upper bound: one box per list entry plus at most two more. Layout may return fewer.
    const size_t listed =
        model.Passed().size() + model.Failed().size() + model.DevInfo().size() + 2;
    Check(boxes.size() <= listed);
}

void Arithmetic(Reader& in) {
    // Recognisable start values: when a width or height of zero or less is refused, they must come
    // back unchanged.
    PictureFit fit{1, 2, 0.5};
    const int w = in.Int();
    const int h = in.Int();
    const bool ok = FitPicture(w, h, in.Int(), in.Int(), fit);
    Check(ok == (w > 0 && h > 0));
    if (!ok) {
        Check(fit.width == 1 && fit.height == 2 && fit.ratio == 0.5);
    }
    const ValidAreaCircle c{in.Int(), in.Int(), in.Int(), 0.0};
    const double ratio = in.Ratio();
    (void)UnscaleCircle(ScaleCircle(c, ratio), ratio);
    const int x = in.Int();
    const int y = in.Int();
    (void)HitValidAreaCentre(c, x, y);
    Check(DistanceToCentre(c, x, y) >= 0);
    const int edge = HitValidAreaEdge(c, x, y);
    Check(edge >= 0);
    const int radius = WheelRadius(c.radius, in.Int(), ratio);
    // A result of zero or less is accepted only when it is the radius passed in, which may itself
    // be zero or negative.
    Check(radius > 0 || radius == c.radius);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    // Fresh for each input, while its state builds up over the steps, so a layout sees what
    // earlier calls left.
    OverlayModel model;
    int steps = 0;
    // Each step uses at least its opcode byte, so the loop ends; the cap of 256 bounds the work on
    // long inputs.
    while (!in.Empty() && steps++ < 256) {
        switch (in.Byte() % 10) {
            case 0:
                model.AddText(in.Text(), (in.Byte() & 1) != 0);
                break;
            case 1:
                model.SetResult(in.Text(), in.Int());
                break;
            case 2:
                model.SetCaption(in.Int(), in.Text());
                break;
            case 3:
                model.Clear();
                break;
            case 4:
                model.ClearFailed();
                break;
            case 5:
                model.DropSurfaceState();
                break;
            case 6:
                model.SetFullScreen((in.Byte() & 1) != 0);
                break;
            case 7:
                model.SetShown((in.Byte() & 1) != 0);
                break;
            case 8:
                CheckLayout(model, in);
                break;
            // Only remainder 9 lands here, for example opcode byte 19.
            default:
                Arithmetic(in);
                break;
        }
    }
    return 0;
}
