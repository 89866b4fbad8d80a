// The device REST functions (see common/devhttp.h).
#include "common/devhttp.h"

#include "common/camerarequest.h"
#include "common/httpauth.h"
#include "common/logfile.h"

namespace {

// Sends REST requests to a device and maps each outcome to an integer. The four verb functions add
// the current authorization and pass everything to DevHttpRequest, which runs the shared camera
// request and translates the phase it ended in. Failures to connect, send or read are written to
// the log with address, port and error code; a refused request and an unexpected status are
// reported through the return value alone.
void LogFailure(std::string_view address, std::string_view port, const char* what, int code) {
    std::string line = "IP:";
    line += address;
    line += ", PORT:";
    line += port;
    line += ", ";
    line += what;
    line += " Error = " + std::to_string(code) + "\n";
    WriteLog(line);
}

}  // namespace

// Returns 0 with `reply` filled for status 200. Negative values tell the failures apart: -1 no
// connection, -2 refused, -3 send, -4 read, -5 no status. Any other status comes back as it is, so
// 404 returns 404 and even 204 counts as not successful. `reply` changes on success only.
int DevHttpRequest(std::string_view verb, std::string_view address, std::string_view port,
                   std::string_view path, std::string_view credential, std::string_view body,
                   std::string& reply) {
    const qvcommon::HttpOutcome out =
        qvcommon::PerformCameraRequest(address, port, verb, path, credential, body);
    switch (out.phase) {
        case qvcommon::HttpPhase::NotCreated:
            LogFailure(address, port, "GetHttpConnection", out.error);
            return -1;
        case qvcommon::HttpPhase::Refused:
            return -2;
        case qvcommon::HttpPhase::SendFailed:
            LogFailure(address, port, "SendRequest", out.error);
            return -3;
        case qvcommon::HttpPhase::ReadFailed:
            LogFailure(address, port, "ReadString", out.error);
            return -4;
        case qvcommon::HttpPhase::Complete:
            break;
    }
    if (out.status == 0) {
        return -5;
    }
    if (out.status != 200) {
        return out.status;
    }
    reply = qvcommon::JoinReplyLines(out.body);
    return 0;
}

int DevHttpGet(std::string_view address, std::string_view port, std::string_view path,
               std::string_view body, std::string& reply) {
    // The authorization is fetched anew for each call, so a changed one takes effect with the next
    // request.
    return DevHttpRequest("GET", address, port, path, GetHttpAuthorization(), body, reply);
}

int DevHttpPut(std::string_view address, std::string_view port, std::string_view path,
               std::string_view body, std::string& reply) {
    return DevHttpRequest("PUT", address, port, path, GetHttpAuthorization(), body, reply);
}

int DevHttpPost(std::string_view address, std::string_view port, std::string_view path,
                std::string_view body, std::string& reply) {
    return DevHttpRequest("POST", address, port, path, GetHttpAuthorization(), body, reply);
}

int DevHttpDelete(std::string_view address, std::string_view port, std::string_view path,
                  std::string_view body, std::string& reply) {
    return DevHttpRequest("DELETE", address, port, path, GetHttpAuthorization(), body, reply);
}
