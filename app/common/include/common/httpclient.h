// common/httpclient.h - HttpClient, the station's general HTTP client object.
//
// Bound to one host, port, user and password; sends requests to that host
// with Basic authorisation and a fixed header block, and appends the reply
// text to a string of the caller. The factory servers, the line's record
// server, the test router's settings and a few camera requests use it.
// A typical use:
//   HttpClient client(serverHost, "admin", routerPassword.c_str(), nullptr, 80);
//   client.AppendHeader("Content-Type:application/x-www-form-urlencoded\r\n");
//   std::string reply;
//   if (client.Post("UidMacApi/set_sn_mac.php", form, &reply) == 200) ...
//
// An object belongs to the thread that created it; objects of different
// threads are independent. The destructor closes what is open.
//
// Promises:
//  (1) The header block is
//        "Accept:test/html,application/xhtml+xml */*\r\n"
//        "Authorization: Basic <Base64 of user:password>\r\n"
//        "Accept-Language:zh-cn\r\nAccept-Encodeing:gzip,deflate\r\n"
//        "Connection:Keep-Alive\r\n"
//      (144 characters besides the Base64 text), extended by AppendHeader,
//      kept whole however long. A header named twice goes out once, the
//      first. A missing user or password is the empty text; a missing agent
//      is the host.
//  (2) 10 s to connect (up to 3 attempts), 10 s for each wait while sending
//      and for data; no request lasts longer than the sum of those budgets.
//      The connection may be kept for the object's next request.
//  (3) Results: the HTTP status (the error page's text is appended too);
//      a transport code of common/httptransport.h (kHttpErrTimeout,
//      kHttpErrCannotConnect, ..., kHttpErrInvalidResponse also for a status
//      line that cannot be parsed, kHttpErrReplyTooLarge for a reply over the
//      cap); kHttpErrNoRequest (2515) when no request could be opened (also
//      after Close, and when the target or a header is refused). Never -1.
//  (4) The reply text (every LF dropped, CRs kept) is appended to *reply only
//      when the whole body arrived; on a failure the string keeps what it
//      held, nothing of a cut reply is added. Without a reply string the
//      status is returned without reading the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/httptransport.h"

class HttpClient {
  public:
    HttpClient(const char* host, const char* user, const char* password, const char* agent,
               uint16_t port);
    // The form without credentials: the header block has no Authorization
    // line at all (the factory server's wireless-MAC and record requests).
    struct NoCredentials {};
    HttpClient(NoCredentials, const char* host, const char* agent, uint16_t port);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Appends `header` as it is; the caller writes its own "\r\n".
    void AppendHeader(std::string_view header);

    int Post(std::string_view path, std::string_view body, std::string* reply);
    int Put(std::string_view path, std::string_view body, std::string* reply);
    int Get(std::string_view path, std::string* reply);
    int Delete(std::string_view path, std::string* reply);

    // Closes the connection; later requests return kHttpErrNoRequest.
    void Close();
    // Every request is closed before its call returns, so there is never an
    // open request to close; kept for the callers that close one anyway.
    void CloseRequest() {}

    const std::string& HeaderBlock() const { return headerBlock_; }
    const std::string& Agent() const { return agent_; }

    // For tests and tools: other budgets or another reply cap (default 1 MiB).
    void SetBudgets(const qvcommon::HttpBudgets& budgets) { budgets_ = budgets; }
    void SetReplyCap(size_t cap) { replyCap_ = cap; }
    // Requests end with kHttpErrAborted once *flag reads 0 (a stopping
    // thread's loop flag); nullptr: no such flag.
    void SetStopFlag(const std::atomic<int32_t>* flag) { keepRunning_ = flag; }
    // Sockets opened by the last request (its connect attempts).
    int LastConnectAttempts() const { return lastAttempts_; }

    static qvcommon::HttpBudgets DefaultBudgets();

  private:
    int Run(std::string_view verb, std::string_view path, std::string_view body,
            std::string* reply);

    std::string host_;
    std::string agent_;
    uint16_t port_;
    std::string headerBlock_;
    qvcommon::HttpBudgets budgets_;
    size_t replyCap_;
    std::unique_ptr<qvcommon::HttpTransport> transport_;
    int lastAttempts_ = 0;
    const std::atomic<int32_t>* keepRunning_ = nullptr;
};
