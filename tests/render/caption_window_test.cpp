// The caption of a preview window's picture, reached the way the test steps
// reach it: through the window's session and its default output.
#include <gtest/gtest.h>

#include "session/sessionoutput.h"
#include "window/videorender.h"
#include "windowfixture.h"

namespace {

using wintest::MainWindowTest;

class CaptionWindowTest : public MainWindowTest {
  protected:
    static const CDDrawRender* Renderer(CPreviewWnd& cell) {
        return dynamic_cast<const CDDrawRender*>(cell.Player().Renderer());
    }
};

TEST_F(CaptionWindowTest, SessionCaptionReachesItsOwnWindowOnly) {
    CQuorvexDlg& dlg = Open();
    CPreviewWnd& cell = dlg.Grid().Cell(1);
    const CDDrawRender* render = Renderer(cell);
    ASSERT_NE(render, nullptr);
    ASSERT_NE(Renderer(dlg.Grid().Cell(0)), nullptr);

    cell.Session().Output().Caption(true, "TX:12 RX:3 ");
    EXPECT_EQ(render->OverlayState().Caption(), "TX:12 RX:3 ");
    EXPECT_TRUE(render->OverlayState().Overlay());
    EXPECT_EQ(Renderer(dlg.Grid().Cell(0))->OverlayState().Caption(), "");

    // On with an empty text keeps the caption; off empties it and leaves
    // the overlay on.
    cell.Session().Output().Caption(true, "");
    EXPECT_EQ(render->OverlayState().Caption(), "TX:12 RX:3 ");
    cell.Session().Output().Caption(false, "");
    EXPECT_EQ(render->OverlayState().Caption(), "");
    EXPECT_TRUE(render->OverlayState().Overlay());
    EXPECT_EQ(cell.CountCalls("SetRenderText 1 TX:12 RX:3 "), 1);

    // Texts are data: a "%" reaches the picture unchanged.
    cell.SetRenderText(true, "Succ:%d Fail:%s");
    EXPECT_EQ(render->OverlayState().Caption(), "Succ:%d Fail:%s");
    Settle();
}

}  // namespace
