// common/devhttp.h - the device REST functions: camera requests of the
// windows and functions that know a camera only by its address and port
// texts (battery and doorbell-key dialog, pan/tilt requests and dialogs,
// light test dialog).
//
// Same request as the sessions' (common/camerarequest.h): fresh connection,
// the camera header block with the given credential, the path as
// User-Agent, 3-second budgets, the body read only after status 200. The
// port text is read as its leading decimal digits into 16 bits; no digits
// give 0, which selects port 80. Callable from any thread at once.
//
// DevHttpRequest results; lines go to the main log through WriteLog, with
// the trailing "\n" of their texts:
//   0        status 200; reply = the body with every LF dropped
//   status   any other status but 0; no line
//   -1       no request handle: "IP:%s, PORT:%s, GetHttpConnection Error = %d\n"
//   -2       the target, host or a header was refused; nothing sent, no line
//   -3       sending failed (refused or timed-out connect, a peer that closes
//            or stays silent before its headers):
//            "IP:%s, PORT:%s, SendRequest Error = %d\n" with the transport code
//   -4       the body could not be read whole (cut, reset, timed out, over
//            the 1 MiB cap): "IP:%s, PORT:%s, ReadString Error = %d\n"
//   -5       status 0 (a status line that cannot be parsed); no line
// The reply string is assigned only on 0.
#pragma once

#include <string>
#include <string_view>

int DevHttpRequest(std::string_view verb, std::string_view address, std::string_view port,
                   std::string_view path, std::string_view credential, std::string_view body,
                   std::string& reply);

// DevHttpRequest with the verb and the program-wide credential
// (GetHttpAuthorization, read at every call). An empty body sends none.
int DevHttpGet(std::string_view address, std::string_view port, std::string_view path,
               std::string_view body, std::string& reply);
int DevHttpPut(std::string_view address, std::string_view port, std::string_view path,
               std::string_view body, std::string& reply);
int DevHttpPost(std::string_view address, std::string_view port, std::string_view path,
                std::string_view body, std::string& reply);
int DevHttpDelete(std::string_view address, std::string_view port, std::string_view path,
                  std::string_view body, std::string& reply);
