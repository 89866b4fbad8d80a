// The station's start-up in a child process, for the start-up tests.
//   startup_driver <record-file> <settings>
// runs QuorvexMain exactly as Quorvex does, with:
//  - message boxes answered OK and recorded as "box <caption>|<text>";
//  - knocks of a second copy recorded as "raised <window title>" (or
//    "raised none") by the App's raise observer;
//  - the settings step <settings>:
//      ok       records "settings" and returns IDOK;
//      wait     shows a settings window (title "settings") modally and
//               records "settings" once it is shown; never ends by itself;
//      segv     records "settings" and dies of SIGSEGV;
//      standin  the real stand-in, then "settings";
//  - "main" recorded once the main window exists.
// Lines are UTF-8, appended with one write each. Run under
// QT_QPA_PLATFORM=offscreen, in the folder whose ./Dump takes the reports.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QTimer>
#include <string>

#include "common/netnsguard.h"
#include "pl/codepage.h"
#include "pl/ui/app.h"
#include "pl/ui/dialog.h"
#include "pl/ui/services.h"
#include "pl/ui/wnd.h"
#include "startup/quorvexapp.h"

namespace {

std::string g_record;

void Record(const std::string& line) {
    int fd = ::open(g_record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const std::string text = line + "\n";
        (void)!::write(fd, text.data(), text.size());
        ::close(fd);
    }
}

std::string Utf8(std::string_view gbk) {
    return pl::cp::Convert(gbk, pl::cp::ACP, pl::cp::UTF8);
}

const pl::ui::DialogTemplate kSettings = {
    .id = 9101,
    .caption = "settings",
    .cx = 120,
    .cy = 60,
    .style = pl::WS_POPUP | pl::WS_CAPTION | pl::WS_SYSMENU,
    .controls = {{pl::IDOK, pl::ui::Ctl::DefPushButton, "OK", {10, 40, 40, 14}}}};

class SettingsWindow : public pl::ui::Dialog {
  public:
    SettingsWindow() : Dialog(kSettings) {}

  protected:
    bool OnInitDialog() override {
        Record("settings");
        return true;
    }
};

void ObserveRaises() {
    pl::ui::App::Get()->SetRaiseObserver([](pl::ui::Hwnd h) {
        Record(h == pl::ui::Hwnd::Null ? "raised none" : "raised " + Utf8(GetWindowText(h)));
    });
}

// Polls on the GUI thread until the main window exists.
void RecordMainWindow() {
    pl::ui::App* app = pl::ui::App::Get();
    if (app != nullptr && app->GetMainWnd() != nullptr) {
        Record("main");
        return;
    }
    QTimer::singleShot(10, [] { RecordMainWindow(); });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    g_record = argv[1];
    // The main window starts the device search: no test search may leave
    // through this machine's interfaces.
    SetNetNamespaceGuard(true);
    const std::string settings = argv[2];
    pl::ui::SetMessageBoxHandler([](const pl::ui::MessageBoxRequest& req) -> std::optional<int> {
        Record("box " + Utf8(req.caption) + "|" + Utf8(req.text));
        return pl::IDOK;
    });
    CQuorvexApp::SetSettingsStep([settings]() -> pl::INT_PTR {
        ObserveRaises();
        QTimer::singleShot(10, [] { RecordMainWindow(); });
        if (settings == "wait") {
            SettingsWindow window;
            return window.DoModal();
        }
        Record("settings");
        if (settings == "segv") {
            ::raise(SIGSEGV);
        }
        return pl::IDOK;
    });
    char* args[] = {argv[0], nullptr};
    return QuorvexMain(1, args);
}
