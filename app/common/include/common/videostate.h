// Process-wide state of the live video that the preview windows, the
// decoders and the test sessions share: the codec of the last video packet,
// the stitching-done flags, the bright picture area the H.264 decoder
// measures, and the handles of the windows the prompts and the grid messages
// go to. Every value may be read and written from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// The valid-area circle of a picture: centre and radius in video pixels and
// the ratio between the picture on screen and the video (sent with
// WM_VALID_AREA_CIRCLE, common/windowmessages.h).
struct ValidAreaCircle {
    int32_t x = 0;
    int32_t y = 0;
    int32_t radius = 0;
    double ratio = 0.0;
};
static_assert(sizeof(ValidAreaCircle) == 24);
static_assert(offsetof(ValidAreaCircle, ratio) == 16);

// A bright picture area: left, right, top, bottom.
struct BrightArea {
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;

    bool IsZero() const { return left == 0 && right == 0 && top == 0 && bottom == 0; }
    bool operator==(const BrightArea&) const = default;
};

// The bright area of the most recent H.264 picture of any window (all zero
// when none was measured); written and read as one snapshot.
void SetBrightArea(const BrightArea& area);
BrightArea GetBrightArea();
// The second bright area: same layout, only ever set to zero; readers take it
// when the first is all zero.
void SetBrightAreaAlt(const BrightArea& area);
BrightArea GetBrightAreaAlt();
// The first of the two areas that is not all zero (all zero when both are).
BrightArea GetEffectiveBrightArea();

// 1 after an H.264 video packet, 2 after an H.265 one, 0 before any.
extern std::atomic<int> g_nLastVideoCodec;
// Set once a decoder of that codec has produced a stitched panorama; nothing
// clears them while the program runs.
extern std::atomic<bool> g_bH264StitchDone;
extern std::atomic<bool> g_bH265StitchDone;

// Window handles (plui handle values, 0 for none): the device grid, the
// parent of the operator prompts, and the QR scan window.
extern std::atomic<uint32_t> g_pDisplayArea;
extern std::atomic<uint32_t> g_pTipsParentDlg;
extern std::atomic<uint32_t> g_pQrCodeDlg;
