// pl/crash.h - crash report written from a fatal-signal handler.
//
// The station program installs the handler once at start-up, on its main
// thread, before any worker starts. When the process then dies of SIGSEGV,
// SIGBUS, SIGFPE, SIGILL or SIGABRT (abort() and std::terminate() included),
// the handler writes one text report and lets the signal end the process
// with its default action, so the exit status shows the signal and a core
// file stays possible.
//
// Promises:
//  (1) Exactly one report per crash: when a second thread faults while the
//      first is still writing, the second waits for the process to end and
//      writes nothing.
//  (2) The report lies in the folder given at installation (relative paths
//      stay relative to the current directory at the time of the crash),
//      created when missing, and is named
//      "%04d-%02d-%02d-%02d-%02d-%02d_Crash.dmp" from the local time of the
//      crash (CLOCK_REALTIME plus the UTC offset taken at installation: the
//      replaceable clock and localtime_r are not async-signal-safe).
//  (3) The report holds the signal, its code, the fault address, the thread
//      id, the stack frames and /proc/self/maps. It is not a Windows
//      minidump; nothing reads it but a developer.
//  (4) The handler runs on an alternate signal stack, so a stack overflow is
//      reported too (threads started through pl install their own stack).
//
// Sanitizers install their own fatal-signal handlers; run crash tests with
// ASAN_OPTIONS=handle_segv=0:handle_abort=0 so that ours is the one that runs.
#pragma once

#include <string_view>

namespace pl {

// Installs the handler for the five fatal signals. `folder` is a CP936 path
// that may use either separator (the station passes ".\\Dump"). Returns false
// when the handler could not be installed; calling it again replaces the
// folder.
bool InstallCrashHandler(std::string_view folder);

// Gives the calling thread an alternate signal stack for the crash handler
// (threads started through pl call this themselves). Returns false when the
// stack cannot be allocated. The stack is freed when the thread ends.
bool InstallCrashAltStack();

}  // namespace pl
