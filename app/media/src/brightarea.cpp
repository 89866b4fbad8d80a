/*
 * Finds the box around the bright part of a luma plane by scanning inward from each edge until a
 * pixel exceeds the threshold. The measured edges then go through CorrectBrightArea, which
 * rewrites them in place when their proportions or size look implausible. Unusable arguments leave
 * the outputs untouched.
 */
#include "media/brightarea.h"

#include <cstddef>

void MeasureBrightArea(const uint8_t* plane, int width, int height, int stride, int32_t* left,
                       int32_t* right, int32_t* top, int32_t* bottom, uint8_t threshold) {
    if (plane == nullptr || width <= 0 || height <= 0 || stride < width || left == nullptr ||
        right == nullptr || top == nullptr || bottom == nullptr) {
        return;
    }
    auto at = [&](int row, int col) {
        return plane[static_cast<std::ptrdiff_t>(row) * stride + col];
    };
    // The edges start inverted, so a plane with nothing bright yields a negative width and height,
    // which the correction replaces.
    int32_t l = width - 1;
    int32_t r = 0;
    // Only the middle third of the rows counts, 240 to 479 of 720, and the outermost hit wins.
    for (int row = height / 3; row < 2 * height / 3; ++row) {
        for (int col = 10; col < width; ++col) {
            if (at(row, col) > threshold) {
                l = col < l ? col : l;
                break;
            }
        }
        for (int col = width - 1; col >= 0; --col) {
            if (at(row, col) > threshold) {
                r = col > r ? col : r;
                break;
            }
        }
    }
    int32_t t = height;
    int32_t b = 0;
    for (int col = width / 3; col < width / 2; ++col) {
        for (int row = 0; row < height; ++row) {
            if (at(row, col) > threshold) {
                t = row < t ? row : t;
                break;
            }
        }
        // Row 0 needs no test because b already starts there.
        for (int row = height - 1; row >= 1; --row) {
            if (at(row, col) > threshold) {
                b = row > b ? row : b;
                break;
            }
        }
    }
    *left = l;
    *right = r;
    *top = t;
    *bottom = b;
    CorrectBrightArea(left, right, top, bottom, height, width);
}

void CorrectBrightArea(int32_t* left, int32_t* right, int32_t* top, int32_t* bottom, int height,
                       int width) {
    // Single precision on purpose: a dy of 0 gives an infinite or NaN ratio
    // whose comparisons decide as the stations' code did.
    const float dx = static_cast<float>(*right - *left);
    const float dy = static_cast<float>(*bottom - *top);
    const float ratio = dx / dy;
    // Left margin of a centred square as tall as the picture: 1280x720 gives 280, so the inset box
    // spans columns 330 to 950.
    const int e = width / 2 - height / 2;
    if (ratio > 1.3) {
        if (dx < height) {
            *left = e + 50;
            *right = width - e - 50;
            *top = 50;
            *bottom = height - 50;
        } else {
            *top = 0;
            *bottom = height - 1;
        }
    }
    // dx and dy still hold the measured values, so this can override the box chosen above.
    if (dx < 0.7 * height || dy < 0.7 * height) {
        if (height == 720 || height == 1080) {
            *top = 0;
            *bottom = height - 1;
            *left = 100;
            *right = width - 100;
        } else {
            *left = e + 50;
            *right = width - e - 50;
            *top = 50;
            *bottom = height - 50;
        }
    }
}
