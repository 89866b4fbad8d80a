// The overlay model: which list or line each call reaches and where its boxes
// land for a picture rectangle.
#include "window/overlaymodel.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Left, top, right, bottom. The expected boxes below are fixed distances from these edges.
const OverlayRect kR{3, 3, 637, 477};
// In order: passed items, test information, device information.
const OverlaySwitches kAll{true, true, true};

// Returns the first box with this text, or nullptr. The pointer leads into the caller's vector and
// is invalid once that is assigned again.
const OverlayBox* FindText(const std::vector<OverlayBox>& boxes, const std::string& text) {
    for (const auto& b : boxes) {
        if (b.text == text) {
            return &b;
        }
    }
    return nullptr;
}

TEST(OverlayModel, ResultLineLookPerCode) {
    struct Case {
        int code;
        bool testInfo;
        bool drawn;
        uint32_t back;
        OverlayBox::Font font;
    };
    // Codes 0 and 1 need the test-information switch, while 2 to 4 are drawn without it. Code 5
    // goes to the device list instead of the line, and 7 is not drawn at all.
    const Case cases[] = {
        {0, true, true, 0x404040, OverlayBox::Font::Small},
        {1, true, true, 0x404040, OverlayBox::Font::Small},
        {1, false, false, 0, OverlayBox::Font::Small},
        {2, false, true, 0xFFA500, OverlayBox::Font::Small},
        {3, false, true, 0x00FF00, OverlayBox::Font::Large},
        {4, false, true, 0xFF0000, OverlayBox::Font::Large},
        {5, true, false, 0, OverlayBox::Font::Small},
        {7, true, false, 0, OverlayBox::Font::Small},
    };
    for (const auto& c : cases) {
        // A new model for each case, since a result stays until it is replaced or cleared.
        OverlayModel m;
        m.SetResult("line", c.code);
        EXPECT_TRUE(m.Overlay());
        OverlaySwitches sw{false, c.testInfo, false};
        const auto boxes = m.Layout(kR, sw);
        const OverlayBox* line = FindText(boxes, "line");
        ASSERT_EQ(line != nullptr, c.drawn) << "code " << c.code;
        if (line != nullptr) {
            // 5 from the left edge and from 35 to 5 above the bottom: 3 + 5 = 8, 477 - 35 = 442,
            // 477 - 5 = 472.
            EXPECT_EQ(line->rect, (OverlayRect{8, 442, 637, 472}));
            EXPECT_EQ(line->background, c.back);
            EXPECT_EQ(line->font, c.font);
        }
        EXPECT_EQ(m.ResultCode(), c.code);  // stored even when not drawn
    }
}

TEST(OverlayModel, DeviceInformationGoesToItsList) {
    OverlayModel m;
    m.SetResult("SN 1", 5);
    m.SetResult("MAC 2", 5);
    const auto boxes = m.Layout(kR, kAll);
    ASSERT_EQ(boxes.size(), 2u);
    // The list starts 10 inside the corner. Items are 20 high with a gap of 2, so the second top
    // is 13 + 22 = 35.
    EXPECT_EQ(boxes[0].rect, (OverlayRect{13, 13, 637, 33}));
    EXPECT_EQ(boxes[1].rect, (OverlayRect{13, 35, 637, 55}));
    EXPECT_EQ(boxes[0].background, 0x606060u);
    EXPECT_EQ(boxes[0].foreground, 0x00FF00u);
    EXPECT_EQ(boxes[0].align, OverlayBox::Align::Centre);
    EXPECT_TRUE(m.Layout(kR, OverlaySwitches{true, true, false}).empty());
}

TEST(OverlayModel, ListsAndCaptionPlaces) {
    OverlayModel m;
    m.AddText("ok1", true);
    m.AddText("ok2", true);
    m.AddText("bad1", false);
    m.SetCaption(1, "A");
    auto boxes = m.Layout(kR, kAll);
    ASSERT_NE(FindText(boxes, "ok2"), nullptr);
    // The passed list starts 40 below the top, so its second item is at 3 + 40 + 22 = 65.
    EXPECT_EQ(FindText(boxes, "ok2")->rect, (OverlayRect{13, 65, 313, 85}));
    // The failed list starts 30 below the top and 240 left of the right edge: 637 - 240 = 397.
    EXPECT_EQ(FindText(boxes, "bad1")->rect, (OverlayRect{397, 33, 637, 53}));
    EXPECT_EQ(FindText(boxes, "A")->rect, (OverlayRect{516, 6, 636, 36}));
    EXPECT_EQ(FindText(boxes, "A")->background, 0x010000u);
    // Passed items only with their switch.
    boxes = m.Layout(kR, OverlaySwitches{false, true, true});
    EXPECT_EQ(FindText(boxes, "ok1"), nullptr);
    EXPECT_NE(FindText(boxes, "bad1"), nullptr);
    // Full screen: the caption only.
    m.SetResult("verdict", 4);
    // Code 4 needs no switch, so only the full-screen state can keep the verdict out.
    m.SetFullScreen(true);
    boxes = m.Layout(kR, kAll);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "A");
}

TEST(OverlayModel, ClearingRules) {
    OverlayModel m;
    m.AddText("", true);  // an empty text changes nothing
    EXPECT_FALSE(m.Overlay());
    m.AddText("ok", true);
    m.AddText("bad", false);
    m.SetResult("info", 5);
    m.SetResult("verdict", 4);
    m.SetCaption(1, "cap");
    // Removes the failed items alone; passed items, device information and result line stay.
    m.ClearFailed();
    EXPECT_TRUE(m.Failed().empty());
    EXPECT_EQ(m.Passed().size(), 1u);
    EXPECT_EQ(m.DevInfo().size(), 1u);
    EXPECT_EQ(m.ResultText(), "verdict");
    // Caption off keeps the overlay flag; an empty text keeps the caption.
    m.SetCaption(1, "");
    EXPECT_EQ(m.Caption(), "cap");
    // Switching off ignores the text passed with it and empties the caption.
    m.SetCaption(0, "ignored");
    EXPECT_TRUE(m.Caption().empty());
    EXPECT_TRUE(m.Overlay());
    // A surface change drops lists and result, keeps caption and flag.
    m.SetCaption(1, "cap");
    m.DropSurfaceState();
    EXPECT_EQ(m.Caption(), "cap");
    EXPECT_TRUE(m.Overlay());
    EXPECT_TRUE(m.Passed().empty());
    EXPECT_TRUE(m.ResultText().empty());
    EXPECT_EQ(m.ResultCode(), 0);
    m.Clear();
    EXPECT_FALSE(m.Overlay());
    EXPECT_TRUE(m.Caption().empty());
}

TEST(OverlayModel, ListsStopAtThePictureBottomAndHostileRectsClamp) {
    OverlayModel m;
    for (int i = 0; i < 10000; ++i) {
        m.AddText(std::string(10240, 'x'), false);
    }
    const auto boxes = m.Layout(OverlayRect{0, 0, 100, 100}, kAll);
    // Tops start at 30 and grow by 22. The item at 96 still begins inside the picture, the next at
    // 118 would not, so the other items get no box.
    EXPECT_EQ(boxes.size(), 4u);  // tops 30, 52, 74, 96
    // Offsets added to the extreme coordinates must not wrap round; the first box still ends at
    // the right edge.
    const auto huge = m.Layout(OverlayRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, kAll);
    ASSERT_FALSE(huge.empty());
    EXPECT_EQ(huge.front().rect.right, INT32_MAX);
}

}  // namespace
