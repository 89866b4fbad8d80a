// pl/usermessage.h - a message box for code that has no window layer.
//
// Qt-free code that must tell the operator something (a broken settings
// file, say) calls ShowUserMessage with the text, caption and MB_* flags a
// Windows MessageBox would take. What happens is the installed handler's
// business: the window layer installs its modal message box at start-up,
// tests install a script that records the texts and answers. The default
// handler prints caption and text (converted to UTF-8) to stderr and answers
// IDOK.
//
// Install handlers once, before worker threads call ShowUserMessage; the
// call itself may come from any thread and runs the handler on that thread.
#pragma once

#include <functional>
#include <string_view>

#include "pl/win.h"

namespace pl {

// text and caption are CP936; the result is the button id (IDOK, IDYES ...).
using UserMessageHandler =
    std::function<int(std::string_view text, std::string_view caption, UINT mbFlags)>;

int ShowUserMessage(std::string_view text, std::string_view caption, UINT mbFlags);

// Installs `handler` and returns the previous one; an empty handler restores
// the default.
UserMessageHandler SetUserMessageHandler(UserMessageHandler handler);

}  // namespace pl
