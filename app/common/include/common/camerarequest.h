// common/camerarequest.h - the camera request core shared by the test
// sessions (CDevTestSession::HttpRequest and its wrappers) and the device
// REST functions (common/devhttp.h).
//
// A camera request opens a fresh connection, sends the camera header block
//   "Accept: application/json, text/javascript, */*\r\n"
//   "Authorization: Basic <credential>\r\n"
//   "Content-Type: application/x-www-form-urlencoded\r\n"
//   "Connection: keep-alive\r\nHost: <host>\r\n\r\n"
// with the path as User-Agent (the content type is the same for every
// request, JSON bodies included; the final empty line ends the block and is
// not sent), waits 3 s at most to connect, for each wait while sending and
// for data, reads the body only after status 200, and closes the connection.
// Callable from any thread at once; nothing is shared but the tuning below.
//
// CameraHttpRequest results (the caller's channel is the log channel):
//   0            status 200, reply = the body with every LF dropped
//   the status   any other status but 0: "HTTP返回码： %d" (WriteSessionLog)
//   -1           status 0: "HTTP返回码： 0";
//                send failure: "http SendRequest时发生异常，错误码:%d" with the
//                transport code (WriteSessionLog), or for CameraSendLine::
//                WithoutCode "http SendRequest时发生异常" (WriteChannelLog);
//                no request could be made (handle, or a target, host or
//                header refused) and a body that could not be read whole
//                (cut, timed out, over the 1 MiB cap): no line.
// The reply string is assigned only on 0; every other result leaves it as
// it was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/httptransport.h"

namespace qvcommon {

// Budgets and cap of the camera families (DevHttp* and the sessions).
struct CameraHttpTuning {
    HttpBudgets budgets;  // 3000 ms each, one connect attempt
    size_t replyCap = CurlReply::kDefaultCap;
};
CameraHttpTuning GetCameraHttpTuning();
// Tests and tools only (tests use budgets of 100-300 ms); takes effect for
// requests that start afterwards.
void SetCameraHttpTuning(const CameraHttpTuning& tuning);

std::string CameraHeaderBlock(std::string_view credential, std::string_view host);

// What a request of another family made on the camera request (the plain
// request of common/plainrequest.h) sets apart from the camera families.
struct CameraRequestOptions {
    const HttpBudgets* budgets = nullptr;  // nullptr: the camera tuning's
    std::string_view hostHeader;           // the Host line; empty: `host`
};

// One camera request through the transport, for the two camera families
// (no options) and the plain request. A HEAD request never reads a body.
HttpOutcome PerformCameraRequest(std::string_view host, std::string_view portText,
                                 std::string_view verb, std::string_view path,
                                 std::string_view credential, std::string_view body,
                                 const CameraRequestOptions& options = {});

enum class CameraSendLine { WithCode, WithoutCode };

int CameraHttpRequest(int channel, std::string_view host, std::string_view portText,
                      std::string_view verb, std::string_view path, std::string_view credential,
                      std::string_view body, std::string& reply,
                      CameraSendLine sendLine = CameraSendLine::WithCode);

}  // namespace qvcommon
