// Certificates for the HTTPS peers of the tests (qvtest/test_certs.h).
#include "qvtest/test_certs.h"

#include <fstream>
#include <vector>

#include "qvtest/programs.h"

namespace qvtest {
namespace {

// Runs one openssl command and waits for its status. args[0] must be the subcommand, as the error
// text names it.
bool Openssl(const std::string& folder, std::vector<std::string> args, std::string& error) {
    // Relative names in `args` are taken below `folder`.
    std::vector<std::string> argv{"openssl"};
    for (std::string& a : args) {
        argv.push_back(a.rfind("@/", 0) == 0 ? folder + a.substr(1) : a);
    }
    ProgramResult r = RunProgram(argv);
    if (r.status != 0) {
        error = "openssl " + args[0] + " failed: " + r.err;
        return false;
    }
    return true;
}

}  // namespace

// Makes two unrelated authorities and one server certificate signed by the first, so a client that
// trusts only otherCa has to reject the server. `certs` is filled only when every step succeeded.
bool MakeTestCerts(const std::string& folder, TestCerts& certs, std::string& error) {
    // The temporary stream closes at the end of this statement, so the file is complete before
    // openssl reads it.
    std::ofstream(folder + "/san.cnf") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                         "-nodes"};
    // Puts the key options after the head, which keeps the subcommand first.
    auto req = [&ec](std::vector<std::string> head, std::vector<std::string> tail) {
        head.insert(head.end(), ec.begin(), ec.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // The chain stops at the first failure and keeps its message. The order counts: signing needs
    // ca.pem, ca.key and server.csr.
    if (!Openssl(folder,
                 req({"req", "-x509"}, {"-keyout", "@/ca.key", "-out", "@/ca.pem", "-days", "2",
                                        "-subj", "/CN=Quorvex Test CA"}),
                 error) ||
        !Openssl(folder,
                 req({"req", "-x509"}, {"-keyout", "@/other-ca.key", "-out", "@/other-ca.pem",
                                        "-days", "2", "-subj", "/CN=Other Test CA"}),
                 error) ||
        !Openssl(folder,
                 req({"req"},
                     {"-keyout", "@/server.key", "-out", "@/server.csr", "-subj", "/CN=127.0.0.1"}),
                 error) ||
        !Openssl(folder,
                 {"x509", "-req", "-in", "@/server.csr", "-CA", "@/ca.pem", "-CAkey", "@/ca.key",
                  "-CAcreateserial", "-out", "@/server.pem", "-days", "2", "-extfile", "@/san.cnf"},
                 error)) {
        return false;
    }
    certs.ca = folder + "/ca.pem";
    certs.otherCa = folder + "/other-ca.pem";
    certs.serverCert = folder + "/server.pem";
    certs.serverKey = folder + "/server.key";
    return true;
}

}  // namespace qvtest
