// pl/process.h - the program's own process: single instance, launching
// other programs, and ending.
//
// Who calls it: the station program's start-up (single-instance rule, the
// beacon that lets a second copy raise the first one's window), the settings
// window (launching the label designer and the makers' setup tool) and the
// main window's close (ExitProcess). Any thread may call the free functions.
//
// Promises:
//  (1) FindOtherProcessByExeName compares executable file names byte for
//      byte, case-sensitively, folder ignored, and never reports the calling
//      process. Any failure to read /proc counts as "no other copy".
//  (2) InstanceBeacon serves an abstract-namespace Unix socket named after
//      the executable and the pid. Only a peer with the same user id
//      (SO_PEERCRED) triggers the callback; the connection carries no data
//      that acts.
//  (3) Launch never hands a command string to a shell: the program gets the
//      arguments exactly as given, each one whole, and no descriptor but
//      its standard input, output and error. The child is reaped by a
//      waiting thread; SIGCHLD keeps its default disposition, so waitpid
//      elsewhere (QProcess later) keeps working.
//  (4) InstanceLock decides which of several copies runs: an exclusive,
//      non-blocking flock on "<runtime folder>/<name>.instance", held while
//      the object lives. Of copies that try at once exactly one obtains it;
//      the kernel drops it when its holder dies, so a crashed copy never
//      blocks a start. The file is opened without following links, with
//      O_CLOEXEC (launched programs do not inherit it) and must be a regular
//      file of this user.
//  (5) GetUserRuntimeDir gives $XDG_RUNTIME_DIR only when it is absolute, a
//      folder of this user and not writable by group or others; else
//      "/tmp/quorvex-<uid>", created 0700 and used only when it is a folder
//      (not a link) of this user with no access for anyone else.
//  (6) ExitProcess flushes stdio and the registered flush hooks, then ends
//      the process with _exit: static destructors would run while session
//      and stream threads still run and crash at exit (files are written
//      through write(2), so nothing is lost).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pl {

// The file name of the running executable (CP936, no folder).
std::string GetExeFileName();

// The pid of the first other process (in /proc order) whose executable file
// name is `exeName` (CP936); 0 when there is none.
pid_t FindOtherProcessByExeName(std::string_view exeName);

class InstanceBeacon {
  public:
    InstanceBeacon() = default;
    ~InstanceBeacon();  // Stop()
    InstanceBeacon(const InstanceBeacon&) = delete;
    InstanceBeacon& operator=(const InstanceBeacon&) = delete;

    // Starts serving this process's beacon on a thread of its own; `onKnock`
    // runs on that thread once per accepted connection. false when the
    // socket or the thread cannot be made.
    bool Start(std::function<void()> onKnock);
    // Stops the thread and closes the socket; waits until a running
    // callback has returned.
    void Stop();

    // Connects to the beacon of process `pid` running `exeName` (CP936) and
    // waits up to `timeoutMs` for its answer. true when that process
    // accepted the knock (its callback ran).
    static bool Knock(pid_t pid, std::string_view exeName, int timeoutMs = 2000);

  private:
    struct State;
    static unsigned Serve(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

// Starts `exe` (CP936; "x.exe" runs "x" when only that exists; a bare name
// is looked up in the program folder, never in PATH) with `args` as argv[1..]
// and `workDir` (CP936, empty: the current one) as its working folder.
// Returns the child's pid, or -errno when it could not be started.
// `onExit`, when given, runs on the reaping thread with the wait status.
pid_t Launch(std::string_view exe, const std::vector<std::string>& args,
             std::string_view workDir = {}, std::function<void(int status)> onExit = {});

// What a program started by LaunchCaptured left: its wait status (-1 when
// it could not be waited for) and the first bytes of its standard output and
// error.
struct LaunchOutput {
    int status = -1;
    std::string out, err;
};
// As Launch, with standard output and error read through pipes: at most
// `maxBytes` of each are kept, the rest is read and dropped, so a chatty
// program never blocks on a full pipe nor fills memory. `onExit` runs on the
// reaping thread once the child is reaped and its pipes are read: to their
// end, or, when a helper it left behind still holds them, as far as they
// held output when the child ended.
pid_t LaunchCaptured(std::string_view exe, const std::vector<std::string>& args,
                     std::size_t maxBytes, std::function<void(const LaunchOutput&)> onExit,
                     std::string_view workDir = {});
// The text before the first CR or LF.
std::string FirstLine(std::string_view text);

// The folder of this user's runtime files (native path), see (5); empty,
// with `why` telling the reason, when no safe folder can be had.
std::string GetUserRuntimeDir(std::string* why = nullptr);

// The lock that lets one copy of a program run (see (4)).
class InstanceLock {
  public:
    enum class Result {
        Acquired,     // this copy runs (also when this object held it already)
        Held,         // another copy holds it
        Unavailable,  // no lock could be made (reason in `why`)
    };
    InstanceLock() = default;
    ~InstanceLock();  // Release()
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // `name` is the native (UTF-8) file name of the program, compared byte
    // for byte by the file system; `folder` (native, empty: the user's
    // runtime folder) must exist.
    Result Acquire(std::string_view name, std::string_view folder = {}, std::string* why = nullptr);
    bool IsHeld() const { return fd_ >= 0; }
    void Release();

  private:
    int fd_ = -1;
};

// The native (UTF-8) file name of the running executable: the exact bytes
// of the last part of /proc/self/exe.
std::string GetExeNativeName();

// Registers a hook that ExitProcess runs before ending the process (log
// sinks that buffer, say). Hooks must not wait for other threads.
void AddExitFlushHook(std::function<void()> hook);

[[noreturn]] void ExitProcess(int code);

}  // namespace pl
