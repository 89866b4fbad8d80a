// The station program closed by its close box, in a child process:
//   close_driver <record-file>
// runs QuorvexMain as Quorvex does, with a device manager whose discovery
// client is a fake, the settings step answered OK, and once the main window
// exists a top-level window titled "提示" and WM_CLOSE posted to the main
// window, as the close box does. The window shells' calls are appended to
// the record file, one UTF-8 line each. Run under QT_QPA_PLATFORM=offscreen.
#include <fcntl.h>
#include <unistd.h>

#include <QTimer>
#include <string>

#include "common/devmnger.h"
#include "common/netnsguard.h"
#include "pl/ui/app.h"
#include "pl/ui/wnd.h"
#include "qvtest/devfakes.h"
#include "startup/quorvexapp.h"
#include "window/windowtrace.h"

namespace {

std::string g_record;

void Record(std::string_view line) {
    int fd = ::open(g_record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const std::string text = std::string(line) + "\n";
        (void)!::write(fd, text.data(), text.size());
        ::close(fd);
    }
}

void CloseWhenShown() {
    pl::ui::App* app = pl::ui::App::Get();
    if (app == nullptr || app->GetMainWnd() == nullptr) {
        QTimer::singleShot(10, [] { CloseWhenShown(); });
        return;
    }
    static pl::ui::Wnd tip;
    tip.Create("\xCC\xE1\xCA\xBE", pl::WS_POPUP | pl::WS_VISIBLE, pl::RECT{0, 0, 60, 40}, nullptr);
    Record("main");
    pl::ui::PostMessage(app->GetMainWnd()->GetSafeHwnd(), pl::WM_CLOSE);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    g_record = argv[1];
    SetNetNamespaceGuard(true);
    static devtest::FakeClient client;
    static CDevMnger manager{DevMngerDeps{&client}};
    static CDevMnger::ScopedTestInstance installed{manager};
    SetWindowTraceObserver([](std::string_view line) { Record(line); });
    CQuorvexApp::SetSettingsStep([]() -> pl::INT_PTR {
        QTimer::singleShot(10, [] { CloseWhenShown(); });
        return pl::IDOK;
    });
    char* args[] = {argv[0], nullptr};
    return QuorvexMain(1, args);
}
