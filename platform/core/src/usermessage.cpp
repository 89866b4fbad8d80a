// The replaceable message-box hook (see pl/usermessage.h).
#include "pl/usermessage.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "pl/codepage.h"

namespace pl {
namespace {

std::mutex g_handlerMutex;
UserMessageHandler g_handler;  // empty: the default below

int PrintToStderr(std::string_view text, std::string_view caption, UINT) {
    std::string line = cp::Convert(caption, cp::ACP, cp::UTF8);
    line += ": ";
    line += cp::Convert(text, cp::ACP, cp::UTF8);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return IDOK;
}

}  // namespace

int ShowUserMessage(std::string_view text, std::string_view caption, UINT mbFlags) {
    UserMessageHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_handlerMutex);
        handler = g_handler;
    }
    // The handler runs without the lock: a message box waits for the operator.
    return handler ? handler(text, caption, mbFlags) : PrintToStderr(text, caption, mbFlags);
}

UserMessageHandler SetUserMessageHandler(UserMessageHandler handler) {
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    UserMessageHandler previous = std::move(g_handler);
    g_handler = std::move(handler);
    return previous;
}

}  // namespace pl
