// reportdesk/deskflow.h - what Reportdesk does from start to end, without
// the windows.
//
// The program is started by the settings window with a template path (and
// the "ReportTbl" folder, which is ignored), from a command line, or
// without arguments; then it waits for files dropped on its small main
// form. The window layer asks this class what to do next and reports back:
//
//   flow = DeskFlow(DeskFlow::TemplateArgument(argc, argv));
//   action = flow.Start();
//   loop: Design -> run the designer modally on action.document, then
//                   action = flow.Next();
//         ShowError -> message box with action.message, then flow.Next();
//         WaitForDrops -> show the main form; on a drop,
//                   action = flow.Dropped(paths);
//         Exit -> end the program with action.exitCode.
//
// Promises:
//  (1) Only argv[1] counts, taken before Qt parses the command line (Qt
//      removes options it knows, such as "-style"); it is one path, nothing
//      in it is interpreted, and it crosses the same code-page border as
//      every path (OS UTF-8 to GBK). An empty argv[1] counts as none.
//  (2) With a path: that file is designed (a missing file gives an empty
//      label whose save target is the path), then the program ends with 0;
//      the main form is never used.
//  (3) Without: dropped files are designed one after another in the order
//      given; after the last the program ends with 0. Files dropped while
//      a designer is open wait their turn.
//  (4) A file that exists but is no valid template gives ShowError with
//      the cause and no designer (an empty label saved over it would
//      destroy the file); the flow goes on with the next file.
// GUI thread only.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reportdesk/designdocument.h"

namespace reportdesk {

struct DeskAction {
    enum Kind { Design, ShowError, WaitForDrops, Exit };
    Kind kind = Exit;
    std::string path;                          // CP936: the template concerned
    std::string message;                       // CP936: for ShowError
    std::unique_ptr<DesignDocument> document;  // for Design
    int exitCode = 0;
};

class DeskFlow {
  public:
    // argv[1] as the program received it (OS encoding), in GBK; nullopt
    // when there is none or it is empty. Further arguments are ignored.
    static std::optional<std::string> TemplateArgument(int argc, const char* const* argv);
    // The message for a file that is no valid template (CP936 in and out).
    static std::string CannotOpenMessage(const std::string& path, const std::string& cause);

    explicit DeskFlow(std::optional<std::string> templatePath);

    DeskAction Start();
    // Native (UTF-8) paths of a drop, in the order the shell gives them.
    DeskAction Dropped(const std::vector<std::string>& nativePaths);
    // The designer or the message box of the last action is closed.
    DeskAction Next();

  private:
    DeskAction OpenNext();

    std::optional<std::string> argument_;
    std::deque<std::string> queue_;  // CP936 paths waiting for their turn
    bool busy_ = false;              // a designer or message box is showing
    bool started_ = false;
};

}  // namespace reportdesk
