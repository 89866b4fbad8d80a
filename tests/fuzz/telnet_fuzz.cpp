// The telnet dialogs over arbitrary peer bytes. The first byte chooses the
// dialog, the second the piece size (pieces of 1..16 bytes, an empty piece
// after each as a wait without data). Results must stay in their documented
// sets and the texts taken within their lengths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/telnetdialog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const int which = data[0] % 4;
    const size_t piece = 1 + data[1] % 16;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

    TelnetLoginDialog login(
        which == 0 ? TelnetLoginDialog::Mode::Login : TelnetLoginDialog::Mode::ReadDeviceId,
        {"p1aaaaaa", "p2bbbbbb", "p3cccccc"});
    TelnetSnConfReadDialog read;
    TelnetSnConfWriteDialog write(which == 3 ? "SN0123456789AB" : "bad;serial");
    TelnetDialog* dialog = which <= 1   ? static_cast<TelnetDialog*>(&login)
                           : which == 2 ? static_cast<TelnetDialog*>(&read)
                                        : static_cast<TelnetDialog*>(&write);
    std::string out = dialog->Start();
    for (size_t pos = 0; pos < bytes.size() && !dialog->Done(); pos += piece) {
        dialog->Feed(bytes.substr(pos, piece), out);
        dialog->Feed({}, out);
        if (out.size() > 1 << 20) {
            out.clear();
        }
    }
    if (which <= 1) {
        const int r = login.Result();
        if (r != -1 && r != (which == 0 ? 0 : 1)) {
            std::abort();
        }
        if (login.DeviceId().size() > 14 || login.PasswordIndex() > 2) {
            std::abort();
        }
    } else if (which == 2) {
        if (read.Serial().size() > 14) {
            std::abort();
        }
    } else if (!write.Accepted()) {
        std::abort();
    }
    return 0;
}
