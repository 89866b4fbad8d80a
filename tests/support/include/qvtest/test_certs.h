// qvtest/test_certs.h: certificates for the HTTPS peers of the tests, made
// on the spot with the openssl program (argument vectors, no shell).
#pragma once

#include <string>

namespace qvtest {

struct TestCerts {
    std::string ca;          // the test CA that signed the server
    std::string otherCa;     // a second CA that signed nothing
    std::string serverCert;  // CN 127.0.0.1, subjectAltName IP:127.0.0.1 and DNS:localhost
    std::string serverKey;
};

// Makes the four PEM files in `folder` (EC P-256, valid 2 days); false with
// `error` when openssl fails.
bool MakeTestCerts(const std::string& folder, TestCerts& certs, std::string& error);

}  // namespace qvtest
