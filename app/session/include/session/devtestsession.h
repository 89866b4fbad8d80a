// session/devtestsession.h - CDevTestSession, the test of one camera.
//
// Each of the four preview windows embeds one session for its whole life;
// the session is never copied. Its requests run on the session's test thread
// and its step threads, synchronously, each on a fresh connection (see
// common/camerarequest.h for the request, its results and its log lines).
//
// Camera request members (channel = m_nWndIndex):
//   HttpRequest   to DevIP at DevPort; 0 after status 200 (reply assigned),
//                 the status for any other status, -1 when the status is 0,
//                 sending failed, no request could be made or the body could
//                 not be read whole. A send failure logs
//                 "http SendRequest时发生异常，错误码:%d", a status other than
//                 200 "HTTP返回码： %d".
//   HttpRequestTo the same to the caller's host and port; its send failure
//                 logs "http SendRequest时发生异常" without the code. The
//                 router request uses it: the router's host goes into Host.
// `authorization` is the Base64 text after "Basic " (callers pass
// GetHttpAuthorization(), or the router's own credential); an empty body
// sends none. Texts are GBK bytes and go out unconverted.
#pragma once

#include <string>
#include <string_view>

class CDevTestSession {
  public:
    CDevTestSession() = default;
    CDevTestSession(const CDevTestSession&) = delete;
    CDevTestSession& operator=(const CDevTestSession&) = delete;

    int HttpRequest(std::string_view verb, std::string_view path, std::string_view authorization,
                    std::string_view body, std::string& reply);
    int HttpGet(std::string_view path, std::string_view authorization, std::string_view body,
                std::string& reply);
    int HttpPut(std::string_view path, std::string_view authorization, std::string_view body,
                std::string& reply);
    int HttpPost(std::string_view path, std::string_view authorization, std::string_view body,
                 std::string& reply);
    int HttpDelete(std::string_view path, std::string_view authorization, std::string_view body,
                   std::string& reply);
    int HttpRequestTo(std::string_view verb, std::string_view path, std::string_view authorization,
                      std::string_view body, std::string& reply, std::string_view host,
                      std::string_view port);
    int HttpGetAlt(std::string_view path, std::string_view authorization, std::string_view body,
                   std::string& reply, std::string_view host, std::string_view port);

    // Window and camera address.
    int m_nWndIndex = -1;  // 0..3 once the preview window stores its index
    std::string DevIP;     // camera address (dotted IPv4)
    std::string DevPort;   // camera HTTP port as decimal text; no digits: 80
};
