// window/overlaymodel.h - what a full renderer puts over a camera picture:
// the caption, the passed, failed and device-information lists, the result
// line, and the overlay, full-screen and shown flags; and the boxes they
// make for a picture rectangle. Qt-free, so the fuzz build compiles it.
//
// Not thread-safe by itself: the renderer changes and lays out the model
// under its overlay lock. Texts are stored as given (any bytes) and are only
// ever drawn as plain text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A rectangle in pixels, right and bottom exclusive as a painter fills it.
struct OverlayRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const OverlayRect&) const = default;
};

// Result codes of the result line.
enum OverlayResultCode : int {
    kResultStatus0 = 0,
    kResultStatus = 1,
    kResultNotice = 2,
    kResultPassed = 3,
    kResultFailed = 4,
    kResultDevInfo = 5,
};

// One box of the overlay: an opaque background with one line of text.
struct OverlayBox {
    enum class Font { Small, Large };
    enum class Align { Left, Centre };
    OverlayRect rect;
    uint32_t background = 0;  // 0xRRGGBB
    uint32_t foreground = 0;  // 0xRRGGBB
    Font font = Font::Small;
    Align align = Align::Left;
    std::string text;
};

// The display switches of the device manager, read at every drawing.
struct OverlaySwitches {
    bool showSucc = false;
    bool showTestInfo = false;
    bool showDevInfo = false;
};

// Distance between the tops of two items of a list, and an item's height.
inline constexpr int kOverlayItemPitch = 22;
inline constexpr int kOverlayItemHeight = 20;
// Font cell heights of the two overlay fonts.
inline constexpr int kOverlayLargeFont = 30;
inline constexpr int kOverlaySmallFont = 16;

class OverlayModel {
  public:
    // An empty text is ignored; else the overlay is on and the text goes to
    // the passed list (passed) or the failed list.
    void AddText(std::string text, bool passed);
    // The overlay is on; the text (also an empty one) and the code become
    // the result line; code 5 also appends the text to the device
    // information.
    void SetResult(std::string text, int code);
    // Show non-zero: the overlay is on and a non-empty text becomes the
    // caption. Show 0: the caption is emptied, the overlay flag stays.
    void SetCaption(int show, std::string text);
    // Overlay off, caption, lists and result emptied, code 0.
    void Clear();
    // Empties the failed list only.
    void ClearFailed();
    // What a surface release or creation drops: the three lists and the
    // result line; caption and flags stay.
    void DropSurfaceState();

    void SetFullScreen(bool on) { fullScreen_ = on; }
    void SetShown(bool on) { shown_ = on; }

    bool Overlay() const { return overlay_; }
    bool FullScreen() const { return fullScreen_; }
    bool Shown() const { return shown_; }
    const std::string& Caption() const { return caption_; }
    const std::vector<std::string>& Passed() const { return passed_; }
    const std::vector<std::string>& Failed() const { return failed_; }
    const std::vector<std::string>& DevInfo() const { return devInfo_; }
    const std::string& ResultText() const { return resultText_; }
    int ResultCode() const { return resultCode_; }

    // True when a picture is to be presented with its overlay painted.
    bool HasContent() const { return overlay_ || !resultText_.empty(); }

    // The boxes to draw over the picture rectangle r, in drawing order:
    // result line, caption, passed, failed, device information. Items of a
    // list below r's bottom are left out (the painter clips the rest).
    std::vector<OverlayBox> Layout(const OverlayRect& r, const OverlaySwitches& switches) const;

  private:
    bool overlay_ = false;
    bool fullScreen_ = false;
    bool shown_ = true;
    std::string caption_;
    std::vector<std::string> passed_;
    std::vector<std::string> failed_;
    std::vector<std::string> devInfo_;
    std::string resultText_;
    int resultCode_ = 0;
};
