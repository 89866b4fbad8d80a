// A pseudo-terminal pair standing in for a serial port: the test keeps the
// master (the "camera" end) and a descriptor of the slave, and gives the
// code under test a link "<folder>/<name>" to the slave, so port names stay
// plain ("ttyQV0") as the serial test requires.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace engtest {

class PtyPair {
  public:
    PtyPair() {
        char name[128] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) == 0) {
            slavePath_ = name;
        }
    }
    ~PtyPair() {
        if (!link_.empty()) {
            ::unlink(link_.c_str());
        }
        if (master_ >= 0) {
            ::close(master_);
        }
        if (slave_ >= 0) {
            ::close(slave_);
        }
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0 && slave_ >= 0; }
    int master() const { return master_; }
    int slave() const { return slave_; }
    const std::string& slavePath() const { return slavePath_; }

    // "<folder>/<name>" -> the slave; false when the link cannot be made.
    bool LinkAs(const std::string& folder, const std::string& name) {
        link_ = folder + "/" + name;
        return ::symlink(slavePath_.c_str(), link_.c_str()) == 0;
    }

    // Reads what the code under test wrote, up to `want` bytes or until
    // nothing more comes within `realMs` (a kernel hand-over, not a timer of
    // the code under test).
    std::string ReadFromPort(std::size_t want, int realMs = 2000) {
        std::string got;
        while (got.size() < want) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, realMs) <= 0) {
                break;
            }
            char buf[256];
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }

    // Writes a reply and waits (real time, bounded) until the port's input
    // queue holds it, so the code under test finds it at its next read.
    bool Answer(const std::string& bytes, int realMs = 2000) {
        if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            return false;
        }
        for (int waited = 0; waited < realMs; waited += 5) {
            int queued = 0;
            if (::ioctl(slave_, FIONREAD, &queued) == 0 &&
                queued >= static_cast<int>(bytes.size())) {
                return true;
            }
            ::usleep(5000);
        }
        return false;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::string link_;
};

}  // namespace engtest
