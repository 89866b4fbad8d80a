// tls_server.h: a real HTTPS peer for the libcurl tests: `openssl s_server
// -WWW` on 127.0.0.1 (port chosen by the system) with a certificate from a
// test CA made on the spot, serving the files of a folder.
#pragma once

#include <sys/types.h>

#include <string>
#include <thread>
#include <vector>

namespace qvtest {

class TlsServer {
  public:
    // Makes two CAs and a server certificate for 127.0.0.1 signed by the
    // first one in `folder` (qvtest/test_certs.h), then serves `folder`/www. Check Ok() after.
    explicit TlsServer(const std::string& folder);
    ~TlsServer();  // kills the server it started
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    bool Ok() const { return port_ > 0; }
    const std::string& Error() const { return error_; }
    std::string Url(const std::string& file) const;
    const std::string& CaFile() const { return ca_; }            // signed the server
    const std::string& OtherCaFile() const { return otherCa_; }  // did not
    std::string WwwFolder() const { return folder_ + "/www"; }

  private:
    std::string folder_;
    std::string ca_;
    std::string otherCa_;
    std::string error_;
    pid_t pid_ = -1;
    int port_ = 0;
    int outFd_ = -1;
    std::thread drain_;  // empties the server's output so it never blocks
};

}  // namespace qvtest
