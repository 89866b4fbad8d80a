// The coloured caption: what the operator sees in the settings window's and
// the operator panel's captions, read back as pixels.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "common/ui/colortextstatic.h"
#include "pl/test/uitest.h"

namespace {

using namespace pl;
using namespace pl::ui;
using pl::test::UiTest;

// Opens a small dialog whose caption is bound to a CColorText_Static, sets colours and fonts on
// it, and judges the result by pixels grabbed from the window and by the font the control reports.
// Colours may be set before or after the dialog opens, because OnInitDialog attaches the caption
// and the stored values then apply. The tests also fix the starting values, the grey of a disabled
// caption, the fonts that are refused, and a control made with Create.
constexpr int kCaption = 1001;

const DialogTemplate kCaptionDialog = {
    .id = 601,
    .caption = "设置",
    .cx = 200,
    .cy = 80,
    .font = {"MS Shell Dlg", 9},
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU,
    .exStyle = 0,
    .controls = {
        {kCaption, Ctl::CText, "产品测试设置", {10, 10, 180, 30}, WS_VISIBLE},
        {IDOK, Ctl::DefPushButton, "确定", {75, 55, 50, 14}},
    }};

class CaptionDialog : public Dialog {
  public:
    CaptionDialog() : Dialog(kCaptionDialog) {}
    CColorText_Static caption;

  protected:
    bool OnInitDialog() override {
        // The control's window does not exist while the constructor runs, so attaching has to wait
        // until here.
        caption.Attach(*this, kCaption);
        return true;
    }
};

class ColorStatic : public UiTest {
  protected:
    // A pixel inside the caption's area, away from its text.
    QColor Background(CaptionDialog& d) {
        QImage img = Grab(d.GetSafeHwnd());
        RECT r = ControlRect(d.GetSafeHwnd(), kCaption);
        // ControlRect keeps the width in right and the height in bottom, so this point is 2 pixels
        // in from the left edge and 2 up from the lower one.
        return QColor(img.pixel(r.left + 2, r.top + r.bottom - 2));
    }
};

TEST_F(ColorStatic, StartsAsTheWindowsControlDoes) {
    CColorText_Static s;
    EXPECT_EQ(s.BackColor(), RGB(240, 240, 240));
    EXPECT_EQ(s.TextColor(), RGB(0, 0, 0));
    EXPECT_TRUE(s.BackSet());
    // With no font of its own the caption shows in the dialog's font.
    EXPECT_FALSE(s.OwnFont().has_value());
}

TEST_F(ColorStatic, BackgroundShowsEnabledAndGreyDisabled) {
    CaptionDialog d;
    // The call comes back with the dialog still open, so the test can change it and look, and has
    // to close it with EndModal.
    OpenModal(d);
    d.caption.SetBackColor(RGB(240, 240, 240));
    d.caption.SetTextColor(RGB(0, 0, 255));
    d.caption.SetPointFont(200, "黑体");
    EXPECT_EQ(Background(d), QColor(240, 240, 240));
    SavePng(d.GetSafeHwnd(), "color_static.png");  // the settings window's caption
    d.caption.SetBackColor(RGB(10, 120, 200));
    EXPECT_EQ(Background(d), QColor(10, 120, 200));
    d.caption.EnableWindow(false);
    EXPECT_EQ(Background(d), QColor(200, 200, 200)) << "disabled: grey whatever was set";
    SavePng(d.GetSafeHwnd(), "color_static_disabled.png");
    d.EndModal();
}

TEST_F(ColorStatic, ColoursSetBeforeTheControlExistsApplyOnAttachment) {
    CaptionDialog d;
    d.caption.SetBackColor(RGB(250, 200, 0));
    d.caption.SetTextColor(RGB(255, 0, 0));
    OpenModal(d);  // OnInitDialog attaches; nothing repaints it on purpose
    EXPECT_EQ(Background(d), QColor(250, 200, 0));
    QImage img = Grab(d.GetSafeHwnd());
    RECT r = ControlRect(d.GetSafeHwnd(), kCaption);
    bool red = false;  // some of the text is drawn in the text colour
    for (int y = r.top; y < r.top + r.bottom && !red; ++y) {
        for (int x = r.left; x < r.left + r.right && !red; ++x) {
            QColor c(img.pixel(x, y));
            // Limits are used instead of an exact match because smoothed letter edges blend with
            // the background. The background itself, (250, 200, 0), fails on green and cannot
            // count as text.
            red = c.red() > 200 && c.green() < 60 && c.blue() < 60;
        }
    }
    EXPECT_TRUE(red);
    d.EndModal();
}

TEST_F(ColorStatic, FontRules) {
    CaptionDialog d;
    OpenModal(d);
    // A second handle on the same control, to compare the font the window really has with the one
    // the caption object stores.
    Static control(GetDlgItem(d.GetSafeHwnd(), kCaption));

    d.caption.SetPointFont(200, "黑体");
    ASSERT_TRUE(d.caption.OwnFont().has_value());
    // 200 tenths are 20 pt, and 20 * 96 / 72 = 26.67 rounds to 27. As in LOGFONT, the minus sign
    // means character height, not cell height.
    EXPECT_EQ(d.caption.OwnFont()->height, -27) << "20 pt at 96 dpi";
    EXPECT_EQ(control.GetOwnFont(), d.caption.OwnFont());

    // LOGFONT's face field holds 32 bytes with its closing zero, so a name of 32 letters is one
    // too long.
    struct Case {
        const char* name;
        int tenths;
        std::string face;
    } unusable[] = {
        {"unknown face", 200, "No Such Face"},
        {"empty face", 200, ""},
        {"face longer than 31 bytes", 200, std::string(32, 'F')},
        {"size zero", 0, "黑体"},
        {"negative size", -90, "黑体"},
    };
    for (const Case& c : unusable) {
        SCOPED_TRACE(c.name);
        // A usable font goes in first, so the checks show that a refused call takes the old font
        // away as well.
        d.caption.SetPointFont(180, "黑体");
        d.caption.SetPointFont(c.tenths, c.face);
        EXPECT_FALSE(d.caption.OwnFont().has_value());
        Settle();
        EXPECT_FALSE(control.GetOwnFont().has_value()) << "the dialog's font shows";
    }

    FontSpecPx source{"宋体", -16, FW_BOLD};
    d.caption.SetFontFrom(source);
    ASSERT_TRUE(d.caption.OwnFont().has_value());
    EXPECT_EQ(*d.caption.OwnFont(), source) << "face and size kept as they are";

    d.caption.SetLogFont(ColorStaticLogFont{180, FW_BOLD, false, false, "黑体"});
    ASSERT_TRUE(d.caption.OwnFont().has_value());
    // 18 pt at 96 dpi is exactly 24 pixels.
    EXPECT_EQ(d.caption.OwnFont()->height, -24);
    EXPECT_EQ(d.caption.OwnFont()->weight, FW_BOLD);
    d.EndModal();
}

TEST_F(ColorStatic, CreatedControlPaintsItsColours) {
    CaptionDialog d;
    OpenModal(d);
    CColorText_Static made;
    made.SetBackColor(RGB(0, 128, 0));
    ASSERT_TRUE(made.Create("状态", WS_VISIBLE | SS_CENTER, RECT{10, 100, 110, 120}, &d, 2001));
    QImage img = Grab(d.GetSafeHwnd());
    // This point is 2 pixels inside the lower left corner of the 100 by 20 control, clear of the
    // centred text.
    EXPECT_EQ(QColor(img.pixel(12, 118)), QColor(0, 128, 0));
    d.EndModal();
    EXPECT_FALSE(IsWindow(made.GetSafeHwnd())) << "died with its dialog";
}

}  // namespace
