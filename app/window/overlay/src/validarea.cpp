// Picture fitting and valid-area arithmetic (see window/validarea.h).
#include "window/validarea.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

int SaturateToInt(double v) {
    // NaN fails both range tests below, and converting it or an out-of-range double to int is
    // undefined, so all three cases are settled before the cast.
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    if (v <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(v);  // truncates toward zero
}

int SaturateToInt(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

}  // namespace

bool FitPicture(int w, int h, int W, int H, PictureFit& fit) {
    // W and H are not tested: a 0 x 0 window gives a 0 x 0 fit with ratio 0.
    if (w <= 0 || h <= 0) {
        return false;
    }
    const int64_t vw = w;
    const int64_t vh = h;
    const int64_t ww = W;
    const int64_t wh = H;
    PictureFit out;
    // Which bound wins: the height (picture (w H / h, H)) or the width
    // (picture (W, h W / w)).
    bool heightBound = false;
    if (vw <= ww && vh <= wh) {
        out = {w, h, 1.0};
    } else if (ww * vh >= vw * wh) {
        heightBound = true;
        out = {SaturateToInt(vw * wh / vh), H, 0.0};
    } else {
        // A 1920 x 1080 video in an 800 x 600 window: 800 x 1080 is less than 1920 x 600, so the
        // width is the bound and the picture is 800 x 450.
        out = {W, SaturateToInt(vh * ww / vw), 0.0};
    }
    // Replaces whichever fit was chosen above, so the own-size fit stands only when w equals W.
    // 640 x 480 in 800 x 500 becomes 666 x 500.
    if (vw < ww) {
        heightBound = true;
        out = {SaturateToInt(wh * vw / vh), H, 0.0};
        // 640 x 480 in 700 x 600 would be 800 wide at full height, so it becomes 700 x 525.
        if (out.width > W) {
            heightBound = false;
            out = {W, SaturateToInt(ww * vh / vw), 0.0};
        }
    }
    // 0.0 marks a ratio not worked out yet; it is taken from the bounding side, which is exact,
    // not from the truncated one.
    if (out.ratio == 0.0) {
        out.ratio = heightBound ? static_cast<double>(out.height) / static_cast<double>(h)
                                : static_cast<double>(out.width) / static_cast<double>(w);
    }
    fit = out;
    return true;
}

// Truncation makes the trip there and back lossy: radius 101 at ratio 0.5 gives 50, which
// UnscaleCircle turns into 100.
ValidAreaCircle ScaleCircle(const ValidAreaCircle& c, double ratio) {
    return ValidAreaCircle{SaturateToInt(c.x * ratio), SaturateToInt(c.y * ratio),
                           SaturateToInt(c.radius * ratio), ratio};
}

ValidAreaCircle UnscaleCircle(const ValidAreaCircle& c, double ratio) {
    // Written as a negation so that NaN is caught along with zero and negative ratios.
    if (!(ratio > 0.0)) {
        return ValidAreaCircle{0, 0, 0, ratio};
    }
    return ValidAreaCircle{SaturateToInt(c.x / ratio), SaturateToInt(c.y / ratio),
                           SaturateToInt(c.radius / ratio), ratio};
}

bool HitValidAreaCentre(const ValidAreaCircle& c, int x, int y) {
    // Widened first, so that points far apart cannot overflow the subtraction.
    const int64_t dx = static_cast<int64_t>(x) - c.x;
    const int64_t dy = static_cast<int64_t>(y) - c.y;
    return dx >= -30 && dx <= 30 && dy >= -30 && dy <= 30;
}

int DistanceToCentre(const ValidAreaCircle& c, int x, int y) {
    const double dx = std::fabs(static_cast<double>(x) - c.x);
    const double dy = std::fabs(static_cast<double>(y) - c.y);
    return SaturateToInt(std::sqrt(dx * dx + dy * dy));
}

int HitValidAreaEdge(const ValidAreaCircle& c, int x, int y) {
    const int64_t d = DistanceToCentre(c, x, y);
    const int64_t r = c.radius;
    // Radius 50 accepts distances 40 to 60. As 0 means no hit, the exact centre never counts as an
    // edge hit.
    return (d >= r - 10 && d <= r + 10) ? static_cast<int>(d) : 0;
}

int WheelRadius(int radius, int delta, double ratio) {
    // Part notches are dropped: a delta of 100 changes nothing. Radius 50 with delta -240 at ratio
    // 0.5 gives 50 - 2 x 10 x 0.5 = 40.
    const int notches = delta / 120;
    const int next = SaturateToInt(radius + notches * 10 * ratio);
    return next > 0 ? next : radius;
}
