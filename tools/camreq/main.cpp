// camreq: sends one request through one of the station's HTTP families and
// shows what the station would see: the result code, the reply and the log
// lines the request wrote (into a temporary log folder, removed afterwards).
//
//   camreq [--family camera|device|client] [--user U] [--password-file F]
//          METHOD HOST PORT PATH [BODY]
//
// camera  CDevTestSession::HttpRequest (window 0) with the program-wide
//         credential made from user and password;
// device  DevHttpRequest with the same credential;
// client  HttpClient(host, user, password, no agent, port).
// The password comes from the file or from CAMREQ_PASSWORD, never from the
// command line, and is never printed. The user defaults to "admin", the
// password to the empty text. PORT is 1 to 65535.
//
// Exit 2 for bad arguments or an unreadable password file, 1 when the
// temporary log folder cannot be made, else 0 (the request was made; its
// result code is printed).
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/devhttp.h"
#include "common/httpauth.h"
#include "common/httpclient.h"
#include "common/logfile.h"
#include "pl/codepage.h"
#include "session/devtestsession.h"
#include "toolsupport/arguments.h"
#include "toolsupport/password.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: camreq [--family camera|device|client] [--user U] [--password-file F]\n"
                 "              METHOD HOST PORT PATH [BODY]\n"
                 "The password is read from F or from CAMREQ_PASSWORD.\n");
    return 2;
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    std::string family = "camera", user = "admin", passwordFile;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--family" || arg == "--user" || arg == "--password-file") {
            // A value left out is never taken from the next option: "--user
            // --password-file F" would send F as the method, without the
            // password.
            if (i + 1 >= argc || !toolsupport::IsOptionValue(argv[i + 1])) {
                return Usage();
            }
            (arg == "--family" ? family : arg == "--user" ? user : passwordFile) = argv[++i];
        } else if (arg == "--password") {
            std::fprintf(stderr, "camreq: give the password in a file or in CAMREQ_PASSWORD\n");
            return 2;
        } else if (arg.rfind("--", 0) == 0) {
            return Usage();
        } else {
            args.push_back(arg);
        }
    }
    // The port is checked here: the families read it modulo 65536, so
    // "99999" reached another port of the host.
    uint16_t portNumber = 0;
    if (args.size() < 4 || args.size() > 5 ||
        (family != "camera" && family != "device" && family != "client") ||
        !toolsupport::ParsePort(args[2], portNumber)) {
        return Usage();
    }
    const std::string& method = args[0];
    const std::string& host = args[1];
    const std::string& port = args[2];
    const std::string& path = args[3];
    const std::string body = args.size() == 5 ? args[4] : std::string();
    std::string password;
    if (!toolsupport::ReadPassword(passwordFile, "CAMREQ_PASSWORD", password)) {
        std::fprintf(stderr, "camreq: cannot read the password file %s\n", passwordFile.c_str());
        return 2;
    }

    char folderTemplate[] = "/tmp/camreq-log-XXXXXX";
    if (mkdtemp(folderTemplate) == nullptr) {
        std::perror("camreq: temporary log folder");
        return 1;
    }
    const std::filesystem::path logFolder = folderTemplate;
    SetLogDir(logFolder.string());

    std::string reply;
    int result = 0;
    if (family == "client") {
        HttpClient client(host.c_str(), user.c_str(), password.c_str(), nullptr, portNumber);
        if (method == "GET") {
            result = client.Get(path, &reply);
        } else if (method == "POST") {
            result = client.Post(path, body, &reply);
        } else if (method == "PUT") {
            result = client.Put(path, body, &reply);
        } else if (method == "DELETE") {
            result = client.Delete(path, &reply);
        } else {
            std::filesystem::remove_all(logFolder);
            return Usage();
        }
    } else {
        const std::string credential = Base64Encode(user + ":" + password);
        SetHttpAuthorization(credential.c_str());
        if (family == "device") {
            result = DevHttpRequest(method, host, port, path, GetHttpAuthorization(), body, reply);
        } else {
            CDevTestSession session{CDevTestSession::RequestsOnly{}};
            session.m_nWndIndex = 0;
            session.DevIP = host;
            session.DevPort = port;
            result = session.HttpRequest(method, path, GetHttpAuthorization(), body, reply);
        }
        SetHttpAuthorization(nullptr);
    }

    std::cout << "result: " << result << "\n";
    std::cout << "reply (" << reply.size() << " bytes):\n" << reply << "\n";
    std::cout << "log lines:\n";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(logFolder, ec)) {
        if (entry.is_regular_file()) {
            // The station's log is GBK; the terminal wants UTF-8.
            std::cout << pl::cp::ToUtf8(ReadAll(entry.path())).view();
        }
    }
    std::cout << std::flush;
    std::filesystem::remove_all(logFolder, ec);
    return 0;
}
