// lighttpd_server.h: a real HTTP server for interop tests and the benchmark:
// Debian's lighttpd serving a folder on 127.0.0.1, on a port the system
// chose, with Basic authorisation from a plain user file.
//
// The listening socket is made here (port 0) and handed to lighttpd by
// socket activation (LISTEN_FDS), so no port is ever guessed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace httptest {

class LighttpdServer {
  public:
    // Serves `folder`/www; every path needs user:password. `extraConfig` is
    // appended to the configuration (modules, TLS, CGI); with TLS on
    // ("ssl.engine") the start is not probed with a plain request.
    LighttpdServer(const std::string& folder, const std::string& user, const std::string& password,
                   const std::string& extraConfig = {});
    ~LighttpdServer();  // ends the server it started
    LighttpdServer(const LighttpdServer&) = delete;
    LighttpdServer& operator=(const LighttpdServer&) = delete;

    bool Ok() const { return pid_ > 0 && port_ != 0; }
    const std::string& Error() const { return error_; }
    uint16_t Port() const { return port_; }
    std::string PortText() const { return std::to_string(port_); }
    std::string WwwFolder() const { return folder_ + "/www"; }

  private:
    std::string folder_;
    std::string error_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

}  // namespace httptest
