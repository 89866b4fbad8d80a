// Brisko, the station set-up tool: one dialog, run modally; the process ends
// with it.
#include "brisko/ui/briskodlg.h"
#include "pl/ui/app.h"

int main(int argc, char** argv) {
    pl::ui::App app(argc, argv, "Brisko");
    app.SetTitle("一键配置工具");
    brisko::CBriskoDlg dialog;
    app.SetMainWnd(&dialog);
    dialog.DoModal();
    app.SetMainWnd(nullptr);
    return 0;
}
