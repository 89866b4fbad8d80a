// NewTestMessage (see common/ui/newtestmessage.h).
#include "common/ui/newtestmessage.h"

#include <atomic>
#include <cstdio>

#include "pl/time.h"
#include "pl/ui/msg.h"

namespace {

std::atomic<pl::UINT> g_newTestMessage{0};
// The registered name, written once before g_newTestMessage is set.
std::string g_newTestMessageName;

}  // namespace

std::string NewTestMessageName(std::int64_t wallSeconds) {
    // The low 32 bits as a signed value: 0x80000005 seconds give -2147483643.
    const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(wallSeconds));
    char name[32];
    std::snprintf(name, sizeof name, "KDR_NEW_TEST_%d", static_cast<int>(low));
    return name;
}

pl::UINT RegisterNewTestMessage() {
    // A function-local static: of several first callers one registers, the
    // others wait for it; the wall time is read exactly once.
    static const pl::UINT id = [] {
        const std::string name = NewTestMessageName(static_cast<std::int64_t>(pl::Now()));
        const pl::UINT registered = pl::ui::RegisterWindowMessage(name);
        g_newTestMessageName = name;
        g_newTestMessage.store(registered);
        return registered;
    }();
    return id;
}

pl::UINT GetNewTestMessage() {
    return g_newTestMessage.load();
}

std::string GetNewTestMessageName() {
    return g_newTestMessage.load() != 0 ? g_newTestMessageName : std::string();
}

bool BroadcastNewTestMessage(int windowIndex) {
    const pl::UINT id = g_newTestMessage.load();
    if (id == 0) {
        return false;
    }
    return pl::ui::SendNotifyMessage(pl::ui::Hwnd::Broadcast, id,
                                     static_cast<pl::WPARAM>(windowIndex), 0);
}
