// reportdesk/deskapp.h - the Reportdesk program on the window layer.
//
// DeskApp drives the start-to-end flow (reportdesk/deskflow.h) with real
// windows: the designer (reportdesk/designer.h) modally for each template,
// a message box for a file that is no template, and the small main form
// "Form1" that waits for files dropped on it.
//
// Promises:
//  (1) With a template path the designer opens at once and the program
//      ends with 0 when it closes; the main form is never shown.
//  (2) Without, the main form is shown and accepts dropped files; each
//      dropped file is designed in turn (a drop returns at once: the
//      designers run from a posted message, so the desktop's drag ends
//      cleanly), and after the last the program ends with 0. Closing the
//      main form before anything is dropped ends the program too.
//  (3) A file that exists but is no valid template gives a message box with
//      the cause, never a designer, and the flow goes on.
// GUI thread only; the App object (pl/ui/app.h) must exist.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pl/ui/msg.h"
#include "reportdesk/deskflow.h"

namespace reportdesk {

class MainForm;

class DeskApp {
  public:
    // `templatePath` as DeskFlow::TemplateArgument gives it.
    explicit DeskApp(std::optional<std::string> templatePath);
    ~DeskApp();
    DeskApp(const DeskApp&) = delete;
    DeskApp& operator=(const DeskApp&) = delete;

    // The whole program: returns its exit code when it ends.
    int Run();

    // For tests that drive the main form without a nested loop: starts the
    // flow like Run, but shows the main form as if modal and returns true
    // while it waits for drops; false when the program is already over.
    bool Begin();
    bool finished() const { return finished_; }
    int exitCode() const { return exitCode_; }
    pl::ui::Hwnd mainForm() const;

  private:
    friend class MainForm;
    void StartFlow(bool loop);
    void Drive(DeskAction action);
    void Dropped(const std::vector<std::string>& cp936Paths);
    void RunPending();
    void FormClosed();
    void Finish(int code);

    DeskFlow flow_;
    std::unique_ptr<MainForm> form_;
    std::optional<DeskAction> pending_;  // a drop's first action, run from a posted message
    bool finished_ = false;
    int exitCode_ = 0;
};

}  // namespace reportdesk
