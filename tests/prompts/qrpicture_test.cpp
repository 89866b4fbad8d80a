// The QR scan window's picture and a look at every prompt as the operator
// sees it (PNGs in test-output/).
#include <gtest/gtest.h>
#include <qrencode.h>

#include <cstring>

#include "common/videostate.h"
#include "pl/ui/qtext.h"
#include "prompt_fixture.h"
#include "prompts/qrcodedlg.h"
#include "qvtest/programs.h"
#include "session/prompts.h"

namespace prompttest {
namespace {

using pl::test::ByTemplate;
using pl::ui::Hwnd;

// Checks the QR test picture down to its single modules, shows and hides its window, and opens a
// range of prompts one after another to save a picture of each. The picture is tested twice, by an
// outside decoder and by encoding the same text again and comparing the dots. The window test
// works through the global handle g_pQrCodeDlg, which has to be set before the window can be
// shown. The prompt round pairs each opening call, run on a modal thread, with a closing action
// run on the test thread.
class QrPictureTest : public PromptTest {};

// The camera must be able to read what the station shows: a real decoder
// reads the picture back, and re-encoding gives the same modules only for
// version 6 at level Q.
TEST_F(QrPictureTest, PictureDecodesToTheTestText) {
    const QImage image = MakeQrTestPicture();
    // 287 is 41 modules of 7 pixels each, with no margin around them. The size is asserted because
    // the pixel reads further down rely on it.
    ASSERT_EQ(image.width(), 287);
    ASSERT_EQ(image.height(), 287);
    EXPECT_EQ(image.depth(), 24);
    CDlgPrctrueQrCode dlg;
    ASSERT_TRUE(dlg.Create());
    const std::string png = SavePng(dlg.GetSafeHwnd(), "prompt-165-qrcode.png");
    const pl::RECT pic = ControlRect(dlg.GetSafeHwnd(), 1410);
    const pl::RECT win = dlg.GetWindowRect();
    EXPECT_EQ(pic.left, 10);
    EXPECT_EQ(pic.top, 10);
    EXPECT_EQ(pic.right, win.right - win.left - 26);
    EXPECT_EQ(pic.bottom, win.bottom - win.top - 50);
    dlg.DestroyWindow();

    // The decoder gets the image itself and not the saved window, so the result does not depend on
    // how the dialog draws it.
    const std::string file = tmp_.Path("qr.png");
    ASSERT_TRUE(image.save(pl::ui::Q(file)));
    // With --raw the decoder prints the bare text without a symbol type in front, followed by a
    // newline.
    const qvtest::ProgramResult r = qvtest::RunProgram({"zbarimg", "--raw", "-q", file});
    EXPECT_EQ(r.out, std::string(kQrTestText) + "\n");

    // Encodes the test text at the given level and returns its modules row by row as '1' for dark
    // and '0' for light. Version 0 lets the library pick the smallest size that fits. If encoding
    // fails the string is empty and cannot equal the 1681 characters read from the picture.
    auto modules = [](QRecLevel level) {
        QRcode* code =
            QRcode_encodeData(static_cast<int>(std::strlen(kQrTestText)),
                              reinterpret_cast<const unsigned char*>(kQrTestText), 0, level);
        std::string bits;
        if (code != nullptr) {
            for (int i = 0; i < code->width * code->width; ++i) {
                // Only the lowest bit of a module byte tells dark from light; the higher bits
                // describe the module's role.
                bits += (code->data[i] & 1) != 0 ? '1' : '0';
            }
            QRcode_free(code);
        }
        return bits;
    };
    std::string shown;
    for (int y = 0; y < 41; ++y) {
        for (int x = 0; x < 41; ++x) {
            // Reads the middle pixel of each module: module 0 covers pixels 0 to 6 and is read at
            // 3, module 40 covers 280 to 286 and is read at 283.
            shown += qGray(image.pixel(x * 7 + 3, y * 7 + 3)) < 128 ? '1' : '0';
        }
    }
    EXPECT_EQ(modules(QR_ECLEVEL_Q), shown);
    // The second comparison shows that the level matters for this text, so the match at Q is not
    // one that M would give as well.
    EXPECT_NE(modules(QR_ECLEVEL_M), shown);
}

TEST_F(QrPictureTest, SessionShowsAndHidesTheWindow) {
    CDlgPrctrueQrCode dlg;
    ASSERT_TRUE(dlg.Create());
    g_pQrCodeDlg.store(static_cast<std::uint32_t>(dlg.GetSafeHwnd()));
    // Hiding comes first, so the later check for visible sees a change made by the call.
    ShowQrCodeWindow(false);
    Settle();
    EXPECT_FALSE(dlg.IsWindowVisible());
    ShowQrCodeWindow(true);
    Settle();
    EXPECT_TRUE(dlg.IsWindowVisible());
    // The handle is cleared before the window is destroyed, so the global never names a dead
    // window.
    g_pQrCodeDlg.store(0);
    dlg.DestroyWindow();
    ShowQrCodeWindow(true);  // no window: nothing happens
}

// Every prompt as the operator sees it, for a look at the texts.
TEST_F(QrPictureTest, EveryPromptRendersItsTexts) {
    Station();
    struct Case {
        int templateId;
        const char* png;
        std::function<int()> open;
        std::function<void(QrPictureTest&, Hwnd)> close;
    };
    // Builds a closing action for one button; the id is captured by value because the action runs
    // long after this call has returned.
    auto click = [](int id) { return [id](QrPictureTest& t, Hwnd h) { t.Click(h, id); }; };
    const Case cases[] = {
        {130, "prompt-130-audio.png", [this] { return ShowAudioPrompt(Session(0)); }, click(1)},
        {134, "prompt-134-led.png", [this] { return ShowLedPrompt(Session(0)); }, click(1)},
        {137, "prompt-137-ircut.png", [this] { return ShowIrCutPrompt(Session(0)); }, click(1)},
        {156, "prompt-156-ptz-result.png", [this] { return ShowPtzResultPrompt(Session(0)); },
         click(1)},
        {158, "prompt-158-tips.png",
         [this] {
             return ShowTipsBox(Session(0),
                                {"请确认设备已断电后再进行下一步操作", "重要提示", "确定", "取消"});
         },
         click(1)},
        {155, "prompt-155-retest.png",
         [this] { return ShowRetestPrompt(Session(0), "VRN1", true); }, click(1)},
        {154, "prompt-154-label.png", [this] { return ShowLabelPrompt(Session(0), "VRN00001234"); },
         click(1)},
        {150, "prompt-150-label-id.png",
         [] { return static_cast<int>(ShowLabelIdScan(0, "VRN1").size()); },
         [](QrPictureTest& t, Hwnd h) { t.CloseBox(h); }},
        {148, "prompt-148-brand-sn.png",
         [] { return static_cast<int>(ShowBrandSerialEntry().size()); },
         [](QrPictureTest& t, Hwnd h) { t.CloseBox(h); }},
        {144, "prompt-144-sn.png",
         [this] { return static_cast<int>(ShowSerialEntry(Session(0)).size()); },
         [](QrPictureTest& t, Hwnd h) {
             t.Key(h, pl::VK_ESCAPE);
             t.CloseBox(h);
         }},
        {141, "prompt-141-light.png",
         [this] {
             return ShowLightPrompt(Session(0), {"WhiteLight", false, false, 0});
         },
         click(2)},
        {143, "prompt-143-battery.png", [this] { return ShowBatteryPrompt(Session(0)); }, click(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.png);
        auto done = Open(c.open);
        const Hwnd box = WaitForWindow(ByTemplate(c.templateId));
        Settle();
        SavePng(box, c.png);
        c.close(*this, box);
        // The end code is not compared here. Waiting for it makes sure one prompt is gone before
        // the next opens.
        Finish(done);
    }
    // The pan/tilt dialog, expanded and collapsed.
    auto done = Open([this] { return ShowPtzTestDialog(Session(0), 0, 0); });
    // This dialog stands outside the table because it needs two pictures, with a click on 1329
    // between them.
    const Hwnd box = WaitForWindow(ByTemplate(138));
    SavePng(box, "prompt-138-ptz-expanded.png");
    Click(box, 1329);
    SavePng(box, "prompt-138-ptz-collapsed.png");
    Click(box, 1);
    Finish(done);
}

}  // namespace
}  // namespace prompttest
