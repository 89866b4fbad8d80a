// window/validarea.h - the arithmetic of a preview window's picture fitting
// and valid-area circle: the fitted picture size and ratio, the circle's
// hit tests and the wheel's radius rule. Qt-free and pure, so the fuzz build
// compiles it; products are worked out in 64 bits.
#pragma once

#include "common/videostate.h"

// The fitting of a video (w x h) into a window area (W x H).
struct PictureFit {
    int width = 0;
    int height = 0;
    double ratio = 0.0;
};

// The picture size and ratio for a video of w x h in a window of W x H;
// false (fit unchanged) when w or h is not positive. A video that fits is
// shown at its own size (ratio 1); a larger one is shrunk to the window
// keeping its aspect; a video narrower than the window is then stretched to
// the window's height (or its width when that is too wide). The ratio is
// always the final picture height over the video height (or width over
// width when the width is the bound), so a circle scaled by it lands on the
// same spot of the picture.
bool FitPicture(int w, int h, int W, int H, PictureFit& fit);

// The circle c (video coordinates) times the ratio, each value truncated
// toward zero and saturated to an int; the ratio is stored in the result.
ValidAreaCircle ScaleCircle(const ValidAreaCircle& c, double ratio);
// The circle c (picture coordinates) divided by a ratio above 0, likewise.
ValidAreaCircle UnscaleCircle(const ValidAreaCircle& c, double ratio);

// True when (x, y) lies in the square of +-30 pixels around the centre,
// bounds included.
bool HitValidAreaCentre(const ValidAreaCircle& c, int x, int y);
// The distance of (x, y) from the centre, truncated toward zero.
int DistanceToCentre(const ValidAreaCircle& c, int x, int y);
// The distance d when radius - 10 <= d <= radius + 10, else 0.
int HitValidAreaEdge(const ValidAreaCircle& c, int x, int y);

// The radius after a wheel turn of delta (120 a notch) at the ratio:
// radius + (delta / 120 toward zero) x 10 x ratio, truncated; the old
// radius when the result is not above 0.
int WheelRadius(int radius, int delta, double ratio);
