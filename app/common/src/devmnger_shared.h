// State the device manager shares with its search thread. The thread holds
// its own reference, so it may signal its end even while a test's manager
// is being destroyed.
#pragma once

#include <atomic>

#include "common/devmnger.h"
#include "pl/sync.h"

struct CDevMnger::SearchShared {
    std::atomic<bool> stop{false};
    pl::Event ended{true, true};  // manual reset; set while no search thread runs
    pl::WaitableTimer timer{false};
    pl::Event kick{false, true};  // auto reset, created signalled: the second search at start
};

// State the device manager shares with its upload thread, held by both.
struct CDevMnger::UploadShared {
    std::atomic<bool> stop{false};
    pl::Event wake{true, false};  // manual reset: set by the stop, ends every pause at once
    pl::Event ended{true, true};  // manual reset; set while no upload thread runs
};
