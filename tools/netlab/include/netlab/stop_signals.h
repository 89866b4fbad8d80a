// netlab/stop_signals.h - how the lab's server programs (pdcloud, pdstun,
// pddns, pdrelay) end: SIGINT and SIGTERM, the signals Process::Stop and a
// person at the terminal send, are blocked in every thread and taken by
// the main thread with sigwait or sigtimedwait, so a server's own threads
// never run a handler and the main thread stops them in order.
#ifndef NETLAB_STOP_SIGNALS_H
#define NETLAB_STOP_SIGNALS_H

#include <signal.h>

namespace netlab {

// Blocks SIGINT and SIGTERM in the calling thread and in every thread it
// starts afterwards (call it before any thread exists): the set to wait on.
inline sigset_t BlockStopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    return stop;
}

}  // namespace netlab

#endif  // NETLAB_STOP_SIGNALS_H
