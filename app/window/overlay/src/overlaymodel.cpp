// The overlay model (see window/overlaymodel.h).
#include "window/overlaymodel.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

namespace {

// Colours are 0xRRGGBB, as OverlayBox stores them: kOrange is red 255, green 165, blue 0.
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kDarkGrey = 0x404040;
constexpr uint32_t kOrange = 0xFFA500;
constexpr uint32_t kGrey = 0x606060;
// One step of red away from kBlack, so the two remain different values.
constexpr uint32_t kCaptionBack = 0x010000;
constexpr uint32_t kMagenta = 0xFF00FF;

// Offsets are added in 64 bits and only the result is narrowed, so a rectangle near the int limits
// sticks to the limit instead of wrapping: INT_MIN - 35 becomes INT_MIN.
int Clamp(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

OverlayRect Box(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    return OverlayRect{Clamp(left), Clamp(top), Clamp(right), Clamp(bottom)};
}

// The items of a list from the first box down, 22 pixels apart, until one
// would start at or below the picture's bottom.
void AddList(std::vector<OverlayBox>& out, const std::vector<std::string>& items,
             const OverlayRect& r, int64_t left, int64_t top, int64_t right, uint32_t back,
             uint32_t fore, OverlayBox::Align align) {
    for (size_t i = 0; i < items.size(); ++i) {
        // With top 40 and r.bottom 100 the items start at 40, 62 and 84, and the one at 106 ends
        // the loop. The box at 84 reaches down to 104 and is kept whole.
        const int64_t itemTop = top + static_cast<int64_t>(i) * kOverlayItemPitch;
        if (itemTop >= r.bottom) {
            break;
        }
        out.push_back(OverlayBox{Box(left, itemTop, right, itemTop + kOverlayItemHeight), back,
                                 fore, OverlayBox::Font::Small, align, items[i]});
    }
}

}  // namespace

void OverlayModel::AddText(std::string text, bool passed) {
    // Tested before the flag is set, so an empty text cannot switch the overlay on.
    if (text.empty()) {
        return;
    }
    overlay_ = true;
    (passed ? passed_ : failed_).push_back(std::move(text));
}

void OverlayModel::SetResult(std::string text, int code) {
    overlay_ = true;
    if (code == kResultDevInfo) {
        // Copied, not moved: the same text is still needed for the result line below.
        devInfo_.push_back(text);
    }
    resultText_ = std::move(text);
    resultCode_ = code;
}

void OverlayModel::SetCaption(int show, std::string text) {
    if (show == 0) {
        caption_.clear();
        return;
    }
    overlay_ = true;
    // An empty text keeps the caption already set, though the overlay has been switched on.
    if (!text.empty()) {
        caption_ = std::move(text);
    }
}

// The full-screen and shown flags keep their values.
void OverlayModel::Clear() {
    overlay_ = false;
    caption_.clear();
    DropSurfaceState();
}

// The overlay flag stays on, so the caption, the result line and the other lists are still laid
// out.
void OverlayModel::ClearFailed() {
    failed_.clear();
}

void OverlayModel::DropSurfaceState() {
    passed_.clear();
    failed_.clear();
    devInfo_.clear();
    resultText_.clear();
    resultCode_ = 0;
}

std::vector<OverlayBox> OverlayModel::Layout(const OverlayRect& r,
                                             const OverlaySwitches& switches) const {
    std::vector<OverlayBox> out;
    const int64_t left = r.left;
    const int64_t top = r.top;
    const int64_t right = r.right;
    const int64_t bottom = r.bottom;
    if (!resultText_.empty() && !fullScreen_) {
        // For a picture of 0, 0 to 640, 480 the line runs from 5, 445 to 640, 475: 30 pixels high,
        // the cell height of the large font.
        const OverlayRect line = Box(left + 5, bottom - 35, right, bottom - 5);
        using F = OverlayBox::Font;
        using A = OverlayBox::Align;
        switch (resultCode_) {
            case kResultStatus0:
            case kResultStatus:
                // Only the two status codes depend on a switch; notice, passed and failed lines
                // are drawn regardless.
                if (switches.showTestInfo) {
                    out.push_back({line, kDarkGrey, kWhite, F::Small, A::Left, resultText_});
                }
                break;
            case kResultNotice:
                out.push_back({line, kOrange, kWhite, F::Small, A::Left, resultText_});
                break;
            case kResultPassed:
                out.push_back({line, kGreen, kBlack, F::Large, A::Centre, resultText_});
                break;
            case kResultFailed:
                out.push_back({line, kRed, kBlack, F::Large, A::Centre, resultText_});
                break;
            default:  // device information and unknown codes draw no line
                break;
        }
    }
    // Clear is what turns the flag off, and it empties the result text too, so a line added above
    // implies that the overlay is on.
    if (!overlay_) {
        return out;
    }
    if (!caption_.empty()) {
        // With right 640 and top 0 this is 519, 3 to 639, 33, a box of 120 x 30.
        out.push_back({Box(right - 121, top + 3, right - 1, top + 33), kCaptionBack, kMagenta,
                       OverlayBox::Font::Small, OverlayBox::Align::Centre, caption_});
    }
    // Full screen leaves the caption as the only box.
    if (fullScreen_) {
        return out;
    }
    if (switches.showSucc) {
        AddList(out, passed_, r, left + 10, top + 40, left + 310, kGreen, kBlack,
                OverlayBox::Align::Left);
    }
    // Failed items need no switch, unlike the two lists around them.
    AddList(out, failed_, r, right - 240, top + 30, right, kRed, kBlack, OverlayBox::Align::Left);
    if (switches.showDevInfo) {
        // Added last, so these opaque boxes cover passed and failed items where they overlap.
        AddList(out, devInfo_, r, left + 10, top + 10, right, kGrey, kGreen,
                OverlayBox::Align::Centre);
    }
    return out;
}
