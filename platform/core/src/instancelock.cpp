// The instance lock and the user's runtime folder (see pl/process.h).
//
// Why a lock and not only the walk of /proc: two copies started in the same
// moment each see the other in /proc and both give way, so none runs. An
// exclusive flock decides between them: exactly one obtains it. The kernel
// drops the lock with the last descriptor of the process, so a copy that
// crashed or was killed never blocks the next start, and no stale file has
// to be judged.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pl/process.h"

namespace pl {
namespace {

void Say(std::string* why, std::string text) {
    if (why != nullptr) {
        *why = std::move(text);
    }
}

// A folder only this user can change: a directory (not a link to one when
// `noFollow`), owned by the user, not writable by group or others; with
// `privateMode` also not readable or searchable by them.
bool IsPrivateFolder(const std::string& path, bool noFollow, bool privateMode, std::string* why) {
    struct stat st {};
    if ((noFollow ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st)) != 0) {
        Say(why, path + ": " + std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        Say(why, path + " is not a folder");
        return false;
    }
    if (st.st_uid != ::getuid()) {
        Say(why, path + " belongs to another user");
        return false;
    }
    const mode_t forbidden = privateMode ? 077 : 022;
    if ((st.st_mode & forbidden) != 0) {
        Say(why, path + " is open to other users");
        return false;
    }
    return true;
}

}  // namespace

std::string GetUserRuntimeDir(std::string* why) {
    // The desktop's runtime folder, when it is what it claims to be.
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && xdg[0] == '/') {
        std::string path = xdg;
        if (IsPrivateFolder(path, false, false, nullptr)) {
            return path;
        }
    }
    // Else a folder of our own in /tmp. Someone else may have made that name
    // first (a link, a folder of theirs): it is then refused, never used.
    std::string path = "/tmp/quorvex-" + std::to_string(::getuid());
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        Say(why, path + ": " + std::strerror(errno));
        return {};
    }
    if (!IsPrivateFolder(path, true, true, why)) {
        return {};
    }
    return path;
}

InstanceLock::~InstanceLock() {
    Release();
}

InstanceLock::Result InstanceLock::Acquire(std::string_view name, std::string_view folder,
                                           std::string* why) {
    if (fd_ >= 0) {
        return Result::Acquired;
    }
    if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
        Say(why, "no usable program name for the instance lock");
        return Result::Unavailable;
    }
    std::string dir = folder.empty() ? GetUserRuntimeDir(why) : std::string(folder);
    if (dir.empty()) {
        return Result::Unavailable;
    }
    const std::string path = dir + "/" + std::string(name) + ".instance";
    // No link is followed (another user's link would point us at their file)
    // and a FIFO put in its place cannot block the open.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        Say(why, path + ": " + std::strerror(errno));
        return Result::Unavailable;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        Say(why, path + " is not a lock file of this user");
        return Result::Unavailable;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            return Result::Held;
        }
        Say(why, path + ": " + std::strerror(err));
        return Result::Unavailable;
    }
    fd_ = fd;
    return Result::Acquired;
}

void InstanceLock::Release() {
    if (fd_ >= 0) {
        ::close(fd_);  // drops the lock; the file stays for the next start
        fd_ = -1;
    }
}

}  // namespace pl
