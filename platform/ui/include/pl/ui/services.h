// pl/ui/services.h: message boxes, file and folder choosers and shell
// launches, each a replaceable service.
//
// Callable from any thread. A handler installed with the Set*Handler
// functions runs on the calling thread before anything is shown; tests
// script answers and record what was asked this way. Install handlers before
// worker threads use the services; an empty handler restores the default.
//
// Message boxes: on the GUI thread the box runs a nested loop; from a worker
// the box is shown on the GUI thread while the worker runs its own modal
// loop, so the worker's windows keep getting their messages (NewTestMessage
// included) and four threads may each have a box open. In Yes/No boxes
// Escape and the close box do nothing. A box whose owner window is destroyed
// meanwhile closes and returns 0.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pl/ui/msg.h"
#include "pl/win.h"

namespace pl::ui {

class Wnd;

struct MessageBoxRequest {
    Hwnd owner = Hwnd::Null;
    std::string text;     // CP936
    std::string caption;  // CP936, after the default was applied
    UINT flags = MB_OK;
    DWORD threadId = 0;
};

// IDOK, IDCANCEL, IDYES, IDNO, IDRETRY (0 when the box could not be shown or
// was destroyed with its owner). A null caption gives the system default
// "错误".
int MessageBox(Wnd* owner, std::string_view text, std::optional<std::string_view> caption,
               UINT mbFlags = MB_OK);
int MessageBox(Hwnd owner, std::string_view text, std::optional<std::string_view> caption,
               UINT mbFlags = MB_OK);
// The program name (executable without extension) as caption.
int AfxMessageBox(std::string_view text, UINT mbFlags = MB_OK);

using MessageBoxHandler = std::function<std::optional<int>(const MessageBoxRequest&)>;
// Returns the previous handler; nullopt from the handler shows the real box.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

struct FileDialogOptions {
    bool open = true;        // false: a save dialog
    std::string title;       // CP936; empty: Qt's default
    std::string defExt;      // added when the chosen name has no extension
    std::string initialDir;  // CP936 path
    std::string fileName;    // CP936; the suggested name
    std::string mfcFilter;   // "Text (*.txt)|*.txt|All (*.*)|*.*||"
    bool multiSelect = false;
    bool overwritePrompt = true;
    bool hideReadOnly = true;
};
// CP936 paths; nullopt when the user cancelled (nothing changes then).
std::optional<std::vector<std::string>> GetFileName(Wnd* owner, const FileDialogOptions& options);
std::optional<std::string> BrowseForFolder(Wnd* owner, std::string_view title);
// An MFC filter in Qt's form: "Text (*.txt)|*.txt||" -> "Text (*.txt) (*.txt)".
std::string QtFilterFromMfc(std::string_view mfcFilter);
// Adds defExt (without dot) when the file name has no extension.
std::string ApplyDefaultExtension(std::string_view path, std::string_view defExt);

using FileDialogHandler =
    std::function<std::optional<std::optional<std::vector<std::string>>>(const FileDialogOptions&)>;
using FolderDialogHandler =
    std::function<std::optional<std::optional<std::string>>(std::string_view title)>;
FileDialogHandler SetFileDialogHandler(FileDialogHandler handler);
FolderDialogHandler SetFolderDialogHandler(FolderDialogHandler handler);

// Opens a document, folder or URL with the desktop's program (xdg-open with
// an argument vector); nothing when no display is there. true when started.
bool ShellOpen(std::string_view pathOrUrl);
// "open" of an executable starts it through pl::Launch with args, each one
// whole; a document or folder goes to ShellOpen. false when the program is
// missing. No command interpreter ever sees the arguments.
bool ShellExecute(std::string_view verb, std::string_view file,
                  const std::vector<std::string>& args = {}, std::string_view workDir = {});
using ShellOpenHandler = std::function<std::optional<bool>(std::string_view pathOrUrl)>;
ShellOpenHandler SetShellOpenHandler(ShellOpenHandler handler);
// Test seam: the opener program ShellOpen starts (native path; empty: the
// default /usr/bin/xdg-open). When set it is used without a desktop too.
void SetShellOpenProgram(std::string program);

}  // namespace pl::ui
