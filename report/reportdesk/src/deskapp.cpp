// The Reportdesk program on the window layer (see reportdesk/deskapp.h).
#include "reportdesk/deskapp.h"

#include "desk_res.h"
#include "desktext.h"
#include "pl/path.h"
#include "pl/ui/dialog.h"
#include "pl/ui/services.h"
#include "reportdesk/designer.h"

namespace reportdesk {

using namespace pl;

namespace {
// Posted to the main form after a drop: run what the drop started.
constexpr UINT kRunDropped = WM_USER + 1;
}  // namespace

// The small main form: it only takes dropped files.
class MainForm : public pl::ui::Dialog {
  public:
    explicit MainForm(DeskApp& app) : Dialog(res::kMainForm), app_(app) {}

  protected:
    bool OnInitDialog() override {
        Dialog::OnInitDialog();
        DragAcceptFiles(true);
        OnMessage(kRunDropped, [this](WPARAM, LPARAM) {
            app_.RunPending();
            return 0;
        });
        return true;
    }
    void OnDropFiles(const std::vector<std::string>& paths) override { app_.Dropped(paths); }
    void OnOK() override {}
    void OnCancel() override {}  // Escape does not end the program
    void OnClose() override { app_.FormClosed(); }

  private:
    DeskApp& app_;
};

DeskApp::DeskApp(std::optional<std::string> templatePath) : flow_(std::move(templatePath)) {}

DeskApp::~DeskApp() {
    if (form_ && pl::ui::IsWindow(form_->GetSafeHwnd())) {
        form_->DestroyWindow();
    }
}

pl::ui::Hwnd DeskApp::mainForm() const {
    return form_ ? form_->GetSafeHwnd() : pl::ui::Hwnd::Null;
}

int DeskApp::Run() {
    StartFlow(true);
    return exitCode_;
}

bool DeskApp::Begin() {
    StartFlow(false);
    return !finished_;
}

void DeskApp::StartFlow(bool loop) {
    DeskAction a = flow_.Start();
    if (a.kind != DeskAction::WaitForDrops) {
        // A template on the command line: designed at once, the main form
        // never appears.
        Drive(std::move(a));
        return;
    }
    form_ = std::make_unique<MainForm>(*this);
    if (loop) {
        form_->DoModal();  // until the flow or the operator ends it
        finished_ = true;
    } else if (!form_->BeginModal()) {
        Finish(0);
    }
}

void DeskApp::Drive(DeskAction a) {
    for (;;) {
        switch (a.kind) {
            case DeskAction::Design: {
                DesignerDlg designer(std::move(a.document), form_.get());
                designer.DoModal();
                a = flow_.Next();
                break;
            }
            case DeskAction::ShowError:
                pl::ui::MessageBox(mainForm(), a.message, std::string_view(text::kCaption),
                                   MB_OK | MB_ICONERROR);
                a = flow_.Next();
                break;
            case DeskAction::WaitForDrops:
                return;
            case DeskAction::Exit:
                Finish(a.exitCode);
                return;
        }
    }
}

void DeskApp::Dropped(const std::vector<std::string>& cp936Paths) {
    std::vector<std::string> native;
    native.reserve(cp936Paths.size());
    for (const std::string& p : cp936Paths) {
        native.push_back(pl::NativePath(p));
    }
    DeskAction a = flow_.Dropped(native);
    if (a.kind == DeskAction::WaitForDrops) {
        return;  // nothing usable, or queued behind the open designer
    }
    pending_ = std::move(a);
    form_->PostMessage(kRunDropped);
}

void DeskApp::RunPending() {
    if (!pending_) {
        return;
    }
    DeskAction a = std::move(*pending_);
    pending_.reset();
    Drive(std::move(a));
}

void DeskApp::FormClosed() {
    Finish(0);
}

void DeskApp::Finish(int code) {
    finished_ = true;
    exitCode_ = code;
    // As the close command the form posts itself: its window ends, and with
    // it the program's loop.
    if (form_ && pl::ui::IsWindow(form_->GetSafeHwnd())) {
        form_->DestroyWindow();
    }
}

}  // namespace reportdesk
