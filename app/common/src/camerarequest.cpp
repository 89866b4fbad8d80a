// The camera request core (see common/camerarequest.h).
#include "common/camerarequest.h"

#include <mutex>

#include "common/logfile.h"
#include "common/netnsguard.h"

namespace qvcommon {
namespace {

// Sends one HTTP request to a camera and turns the outcome into a return code.
// PerformCameraRequest checks the header values and the network guard, takes a copy of the shared
// tuning, fills in the request and runs it on a transport of its own. CameraHttpRequest wraps it
// for callers that work with a channel: it logs some failures and hands back the reply text. The
// tuning is the only state that requests share.
std::mutex g_tuningMutex;  // guards g_tuning; held only to copy it
CameraHttpTuning g_tuning;

}  // namespace

CameraHttpTuning GetCameraHttpTuning() {
    // The caller gets a copy, so a request keeps one consistent set of values while
    // SetCameraHttpTuning changes them for later requests.
    std::lock_guard<std::mutex> lock(g_tuningMutex);
    return g_tuning;
}

void SetCameraHttpTuning(const CameraHttpTuning& tuning) {
    std::lock_guard<std::mutex> lock(g_tuningMutex);
    g_tuning = tuning;
}

// Both values go in unchanged: `credential` must already be in the encoded form that Basic
// authorization expects, and line breaks must have been ruled out before. The empty line at the
// end closes the headers.
std::string CameraHeaderBlock(std::string_view credential, std::string_view host) {
    std::string block = "Accept: application/json, text/javascript, */*\r\nAuthorization: Basic ";
    block += credential;
    block +=
        "\r\nContent-Type: application/x-www-form-urlencoded\r\nConnection: keep-alive\r\nHost: ";
    block += host;
    block += "\r\n\r\n";
    return block;
}

HttpOutcome PerformCameraRequest(std::string_view host, std::string_view portText,
                                 std::string_view verb, std::string_view path,
                                 std::string_view credential, std::string_view body,
                                 const CameraRequestOptions& options) {
    // The option changes the Host header alone; the guard and the connection still use `host`.
    const std::string_view hostHeader = options.hostHeader.empty() ? host : options.hostHeader;
    if (!IsSafeHeaderText(credential) || !IsSafeHeaderText(hostHeader)) {
        // A line break in a value would end its header line and let the
        // rest pass as headers of their own.
        HttpOutcome refused;
        refused.phase = HttpPhase::Refused;
        refused.error = kHttpErrNoRequest;
        return refused;
    }
    if (!NetNamespaceGuardAllowsAddress("camera request", host)) {
        HttpOutcome refused;
        refused.phase = HttpPhase::Refused;
        refused.error = kHttpErrNoRequest;
        return refused;
    }
    const CameraHttpTuning tuning = GetCameraHttpTuning();
    const std::string block = CameraHeaderBlock(credential, hostHeader);
    HttpRequestSpec spec;
    spec.verb = verb;
    spec.host = host;
    spec.port = PortFromText(portText);
    spec.target = path;
    spec.headerBlock = block;
    spec.agent = path;  // the stations' client sent the path as its agent
    spec.body = body;
    // A HEAD reply announces a body it never sends.
    spec.bodyRead = verb == "HEAD" ? BodyRead::Never : BodyRead::On200;
    // A caller's budgets replace the shared ones for this request, while the reply cap is taken
    // from the tuning in either case.
    spec.budgets = options.budgets != nullptr ? *options.budgets : tuning.budgets;
    spec.replyCap = tuning.replyCap;
    HttpTransport transport(false);
    return transport.Perform(spec);
}

// Returns 0 with `reply` filled, -1 when no usable answer came, or the HTTP status when it is not
// 200. `reply` is left untouched unless the result is 0.
int CameraHttpRequest(int channel, std::string_view host, std::string_view portText,
                      std::string_view verb, std::string_view path, std::string_view credential,
                      std::string_view body, std::string& reply, CameraSendLine sendLine) {
    const HttpOutcome out = PerformCameraRequest(host, portText, verb, path, credential, body);
    switch (out.phase) {
        case HttpPhase::NotCreated:
        case HttpPhase::Refused:
        case HttpPhase::ReadFailed:
            return -1;
        case HttpPhase::SendFailed:
            if (sendLine == CameraSendLine::WithCode) {
                WriteSessionLog(channel,
                                "http SendRequest时发生异常，错误码:" + std::to_string(out.error));
            } else {
                WriteChannelLog(channel, "http SendRequest时发生异常");
            }
            return -1;
        case HttpPhase::Complete:
            break;
    }
    if (out.status != 200) {
        WriteSessionLog(channel, "HTTP返回码： " + std::to_string(out.status));
        // A status of 0 must not be returned as it is, because callers would read it as success.
        return out.status == 0 ? -1 : out.status;
    }
    reply = JoinReplyLines(out.body);
    return 0;
}

}  // namespace qvcommon
