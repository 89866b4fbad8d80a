// cupspeer.h: a private CUPS scheduler for the label tests, with a label
// printer of our own on loopback (tools/rawprinter) behind a raw queue.
//
// The scheduler runs as `cupsd -f` with its own configuration, spool,
// cache, state and log folders below the test's temporary folder and
// listens only on a Unix socket there; tests point CUPS_SERVER at it
// (env()). Job files are preserved, so a test can compare what the
// printer received with what was submitted. Both processes are started
// with argument vectors and stopped by their PIDs when the peer goes away.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace labeltest {

class CupsPeer {
  public:
    explicit CupsPeer(const std::string& root);
    ~CupsPeer();
    CupsPeer(const CupsPeer&) = delete;
    CupsPeer& operator=(const CupsPeer&) = delete;

    bool running() const { return cupsd_ > 0; }
    const std::string& socket() const { return socket_; }
    std::vector<std::string> env() const { return {"CUPS_SERVER=" + socket_}; }

    // Starts a rawprinter in `mode` ("normal", "close-after"); its port.
    int StartPrinter(const std::string& mode = "normal");
    void StopPrinter();
    const std::string& printerJobs() const { return jobs_; }  // job-<n>.bin files

    // A scheduler that accepts connections and never answers, on a socket
    // of its own; its path.
    std::string StartDeafScheduler();

    // lpadmin and friends, against this scheduler. true on success.
    bool AddRawQueue(const std::string& name, int port, bool makeDefault);
    bool Disable(const std::string& name, const std::string& reason);
    bool Reject(const std::string& name, const std::string& reason);

    // The document of job `id` as the scheduler spooled it.
    std::string SpooledDocument(int id) const;
    // The job files the printer has received so far.
    std::vector<std::string> ReceivedJobs() const;

  private:
    bool Admin(const std::vector<std::string>& argv) const;

    std::string root_;
    std::string socket_;
    std::string spool_;
    std::string jobs_;
    pid_t cupsd_ = -1;
    pid_t printer_ = -1;
    pid_t deaf_ = -1;
};

}  // namespace labeltest
