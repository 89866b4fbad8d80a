// CDlgPrctrueQrCode and the QR picture (see prompts/qrcodedlg.h).
#include "prompts/qrcodedlg.h"

#include <qrencode.h>

#include <cstring>
#include <memory>

#include "common/videostate.h"
#include "prompt_dialogs.h"

using namespace pl;
using namespace pl::ui;
using namespace prompts::res;

namespace {
// Draws the fixed test text as a QR picture and shows it in a dialog. MakeQrTestPicture encodes
// the text with libqrencode and paints each module as a block of pixels; the dialog puts the image
// into its picture control when it opens. ShowQrCodeDialog only shows or hides the dialog whose
// handle is held in g_pQrCodeDlg, and creates none.
constexpr int kQrVersion = 6;
constexpr int kPixelsPerModule = 7;
}  // namespace

QImage MakeQrTestPicture() {
    const auto* bytes = reinterpret_cast<const unsigned char*>(kQrTestText);
    // The code is allocated by libqrencode and must be released with QRcode_free, which the
    // deleter does on every return path.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(std::strlen(kQrTestText)), bytes, kQrVersion,
                          QR_ECLEVEL_Q),
        &QRcode_free);
    // The version passed to the encoder is a minimum: longer text makes it pick a larger one. Such
    // a code is refused with an empty image, so the picture size stays fixed.
    if (!code || code->version != kQrVersion) {
        return {};
    }
    // Version 6 has 41 modules a side, so the picture is 41 * 7 = 287 pixels square, with no quiet
    // margin added.
    const int side = code->width * kPixelsPerModule;
    QImage image(side, side, QImage::Format_RGB888);
    image.fill(Qt::white);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // Only the lowest bit of a module byte is its colour, 1 for black; the other bits
            // carry encoder details and must be masked off. White modules are already there from
            // the fill.
            if ((code->data[y * code->width + x] & 1) == 0) {
                continue;
            }
            for (int dy = 0; dy < kPixelsPerModule; ++dy) {
                for (int dx = 0; dx < kPixelsPerModule; ++dx) {
                    image.setPixel(x * kPixelsPerModule + dx, y * kPixelsPerModule + dy,
                                   qRgb(0, 0, 0));
                }
            }
        }
    }
    return image;
}

CDlgPrctrueQrCode::CDlgPrctrueQrCode(Wnd* owner) : Dialog(kQrCodeDialog, owner) {}

bool CDlgPrctrueQrCode::OnInitDialog() {
    Dialog::OnInitDialog();
    Static picture(GetDlgItem(IDC_QR_PICTURE).GetSafeHwnd());
    picture.SetBitmap(MakeQrTestPicture());
    const RECT w = GetWindowRect();
    // The margins come off the whole window's size, borders included: a 400 by 400 window gives
    // the picture the rectangle 10, 10, 384, 360.
    picture.MoveWindow(RECT{10, 10, 10 + (w.right - w.left) - 26, 10 + (w.bottom - w.top) - 50});
    return true;
}

void ShowQrCodeDialog(bool show) {
    Control(static_cast<Hwnd>(g_pQrCodeDlg.load())).ShowWindow(show ? SW_SHOW : SW_HIDE);
}
