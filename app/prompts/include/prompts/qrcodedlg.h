// prompts/qrcodedlg.h - CDlgPrctrueQrCode, the window that shows the picture
// a camera scans during the QR-code item, and the picture itself.
//
// The operator panel creates the one window (modeless, no owner, caption
// "扫描二维码", top-most) when [IPCChecParam] bScanCode is on and keeps its
// handle in g_pQrCodeDlg; the session shows and hides it through the prompt
// seam (ShowQrCodeWindow). GUI thread.
#pragma once

#include <QImage>
#include <string>

#include "pl/ui/dialog.h"

// Our own test text, at most 74 bytes so the code stays version 6.
inline constexpr char kQrTestText[] =
    "QR scan test of the Quorvex station. Hello! https://qrscan.quorvex.invalid";

// The station's QR picture (resource 164): the test text in byte mode,
// version 6, level Q, 7 pixels per module, no quiet zone: 287 x 287, 24 bits.
// A null image when the text does not fit.
QImage MakeQrTestPicture();

class CDlgPrctrueQrCode : public pl::ui::Dialog {
  public:
    explicit CDlgPrctrueQrCode(pl::ui::Wnd* owner = nullptr);

  protected:
    bool OnInitDialog() override;
};

// Shows (SW_SHOW) or hides the window in g_pQrCodeDlg, when there is one.
void ShowQrCodeDialog(bool show);
