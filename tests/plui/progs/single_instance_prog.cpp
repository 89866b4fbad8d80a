// A window program for the single-instance test, started twice by it.
//   single_instance_prog first <ready-file> <raised-file> [nomain|maximised]
//     passes CheckSingleInstance, shows its window minimised (as the main
//     window, or with "nomain" as a top-level window only, as a settings
//     window before the main window; with "maximised" the main window is
//     maximised first), writes <ready-file>, then waits (at most 20 s) until
//     a second copy's knock restores it; writes <raised-file> with the
//     window's position, or "maximised" when it came back maximised.
//   single_instance_prog second <box-file>
//     runs CheckSingleInstance; the message box writes its caption and text
//     (UTF-8) to <box-file> instead of showing; exits 0 when another copy ran.
#include <cstdio>
#include <string>

#include "pl/codepage.h"
#include "pl/time.h"
#include "pl/ui/app.h"
#include "pl/ui/services.h"
#include "pl/ui/wnd.h"

using namespace pl;
using namespace pl::ui;

namespace {

bool WriteText(const char* path, const std::string& text) {
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) {
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

class MainWindow : public Wnd {
  public:
    bool armed = false;
    bool restored = false;
    bool maximised = false;

  protected:
    void OnSize(UINT type, int, int) override {
        if (armed && (type == SIZE_RESTORED || type == SIZE_MAXIMIZED)) {
            restored = true;
            maximised = type == SIZE_MAXIMIZED;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    std::string mode = argv[1];
    App::Options options;
    options.crashHandler = false;
    options.beacon = mode == "first";
    int qtArgc = 1;
    App app(qtArgc, argv, "single_instance_prog", options);
    if (mode == "first" && argc >= 4) {
        if (app.CheckSingleInstance("当前程序即将退出：已有同类工具正在运行。")) {
            return 4;
        }
        const std::string how = argc >= 5 ? argv[4] : "";
        MainWindow w;
        w.Create("主窗口", WS_OVERLAPPEDWINDOW, RECT{100, 80, 500, 380}, nullptr);
        if (how != "nomain") {
            app.SetMainWnd(&w);
        }
        if (how == "maximised") {
            w.ShowWindow(SW_SHOWMAXIMIZED);
            PumpWaitingMessages();
        }
        w.ShowWindow(SW_SHOWMINIMIZED);
        PumpWaitingMessages();
        w.armed = true;
        WriteText(argv[2], "ready\n");
        bool raised = WaitPumping([&] { return w.restored; }, 10, 20000);
        RECT r = w.GetWindowRect();
        WriteText(argv[3],
                  (raised ? "raised " : "timeout ") +
                      (w.maximised ? std::string("maximised")
                                   : std::to_string(r.left) + " " + std::to_string(r.top)) +
                      "\n");
        w.DestroyWindow();
        return raised ? 0 : 1;
    }
    if (mode == "second") {
        std::string box = argv[2];
        SetMessageBoxHandler([box](const MessageBoxRequest& req) -> std::optional<int> {
            WriteText(box.c_str(), cp::Convert(req.caption, cp::ACP, cp::UTF8) + "\n" +
                                       cp::Convert(req.text, cp::ACP, cp::UTF8) + "\n");
            return IDOK;
        });
        return app.CheckSingleInstance("当前程序即将退出：已有同类工具正在运行。") ? 0 : 3;
    }
    return 2;
}
