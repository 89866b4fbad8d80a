// Worker threads over pthreads (detached), the thread id and exit hooks.
#include "pl/thread.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto.h"
#include "pl/codepage.h"
#include "pl/crash.h"
#include "thread_state.h"

namespace pl {
namespace {

std::atomic<int> g_failNextCreations{0};

bool ConsumeInjectedFailure() {
    int n = g_failNextCreations.load();
    while (n > 0) {
        if (g_failNextCreations.compare_exchange_weak(n, n - 1)) {
            return true;
        }
    }
    return false;
}

}  // namespace

DWORD GetCurrentThreadId() {
    thread_local const DWORD id = static_cast<DWORD>(gettid());
    return id;
}

void AtThreadExit(std::function<void()> fn) {
    detail::CurrentThreadState().exitHooks.push_back(std::move(fn));
}

void SetCurrentThreadName(const char* name) {
    if (name == nullptr) {
        return;
    }
    // The system shows names as UTF-8; cut at 15 bytes on a character boundary.
    std::string utf8 = cp::Convert(name, cp::ACP, cp::UTF8);
    if (utf8.size() > 15) {
        std::size_t cut = 15;
        while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        utf8.resize(cut);
    }
    pthread_setname_np(pthread_self(), utf8.c_str());
}

bool StartWorker(const char* name, std::function<void()> body) {
    auto thread = Thread::Begin(
        [fn = std::move(body)]() -> unsigned {
            fn();
            return 0;
        },
        false, name);
    return thread != nullptr;
}

std::shared_ptr<Thread> Thread::Begin(std::function<unsigned()> body, bool suspended,
                                      const char* name) {
    if (!body || ConsumeInjectedFailure()) {
        return nullptr;
    }
    std::shared_ptr<Thread> thread(new Thread);
    thread->body_ = std::move(body);
    if (name != nullptr) {
        std::strncpy(thread->name_, name, sizeof(thread->name_) - 1);
    }
    if (!suspended) {
        thread->resumed_.Set();
    }
    thread->self_ = thread;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t handle;
    int rc = pthread_create(&handle, &attr, &Thread::Trampoline, thread.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        thread->self_.reset();
        std::fprintf(stderr, "pl: cannot create thread \"%s\": %s\n", thread->name_,
                     std::strerror(rc));
        return nullptr;
    }
    thread->started_.Wait(INFINITE);  // the id is known from here on
    return thread;
}

Thread::~Thread() = default;

void* Thread::Trampoline(void* arg) noexcept {
    static_cast<Thread*>(arg)->Run();
    return nullptr;
}

void Thread::Run() noexcept {
    std::shared_ptr<Thread> self = std::move(self_);
    id_ = GetCurrentThreadId();
    SetCurrentThreadName(name_);
    InstallCrashAltStack();
    started_.Set();
    // Only a suspended start waits. A wait reads the current clock, and a
    // test may take its clock away as soon as the creator has gone on.
    if (!resumed_.IsSet()) {
        resumed_.Wait(INFINITE);
    }
    unsigned code = body_();
    body_ = nullptr;  // captured state dies on this thread, before the end is signalled
    detail::CurrentThreadState().RunThreadExit();
    // Like a DLL's thread detach on Windows, the libraries' per-thread state
    // goes before the end is signalled: the system's own clean-up runs only
    // after this function, racing a waiter that ends the process.
    crypto::ReleaseThreadState();
    exitCode_.store(code);
    ended_.Set();
}

void Thread::Resume() {
    resumed_.Set();
}

bool Thread::IsRunning() const {
    return !ended_.IsSet();
}

bool Thread::Join(DWORD ms) {
    if (id_ == GetCurrentThreadId()) {
        return false;  // a thread cannot wait for its own end
    }
    return ended_.Wait(ms) == WAIT_OBJECT_0;
}

DWORD Thread::ExitCode() const {
    return ended_.IsSet() ? exitCode_.load() : STILL_ACTIVE;
}

namespace test {
void FailNextThreadCreation(int n) {
    g_failNextCreations.store(n < 0 ? 0 : n);
}
}  // namespace test

}  // namespace pl
