// platformsim_peer.h: the platform simulator (tools/platformsim) as a test
// peer: certificates from a test CA, the simulator on 127.0.0.1 with HTTPS
// and plain HTTP, its scripted replies and its request log.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qvtest/programs.h"
#include "qvtest/test_certs.h"

namespace platformtest {

// The dummy secrets of every platform test (lengths as the platform's).
inline constexpr const char* kSignKey = "Kq7-sign-dummy-17";
inline constexpr const char* kToolId = "TOOLID0dummy0000000000000000AB32";

struct SimRequest {
    std::string listener;  // "https" or "http"
    std::string requestLine;
    std::string target;
    std::string head;  // raw, CR LF included
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::vector<std::pair<std::string, std::string>> fields;  // as the platform decodes them
    int signOk = -1;                                          // -1: not checked
    bool idsValid = false;
    std::vector<std::string> ids;

    std::string Field(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
};

class PlatformSim {
  public:
    explicit PlatformSim(const std::string& folder);
    ~PlatformSim();
    PlatformSim(const PlatformSim&) = delete;
    PlatformSim& operator=(const PlatformSim&) = delete;

    bool Ok() const { return httpsPort_ != 0 && httpPort_ != 0; }
    const std::string& Error() const { return error_; }
    const qvtest::TestCerts& Certs() const { return certs_; }
    std::string HttpsBase() const { return "https://127.0.0.1:" + std::to_string(httpsPort_); }
    std::string HttpAddress() const { return "127.0.0.1:" + std::to_string(httpPort_); }
    uint16_t HttpsPort() const { return httpsPort_; }

    // The "routes" object of the scenario (JSON text), e.g.
    // R"({"upload": {"body": "{\"ack\":\"200\"}"}})". Takes effect at the next request.
    void Script(std::string_view routesJson);
    std::vector<SimRequest> Requests() const;
    void ClearLog();

  private:
    std::string folder_;
    std::string error_;
    qvtest::TestCerts certs_;
    std::unique_ptr<qvtest::Child> child_;
    uint16_t httpsPort_ = 0;
    uint16_t httpPort_ = 0;
};

}  // namespace platformtest
