// HttpClient over the station's HTTP transport (see common/httpclient.h).
#include "common/httpclient.h"

#include "common/base64.h"
#include "textorempty.h"

// Sends HTTP requests to one host and returns either the HTTP status or an error code as a single
// int. The constructors fix host, port, agent and header block, and the four verb methods all go
// through Run, which describes the request to the transport and translates its outcome. The
// transport lives from construction until Close; a request after that returns kHttpErrNoRequest.
qvcommon::HttpBudgets HttpClient::DefaultBudgets() {
    qvcommon::HttpBudgets budgets;
    budgets.connectMs = 10000;
    budgets.sendMs = 10000;
    budgets.receiveMs = 10000;
    // Only the connect phase is tried again. The hard deadline of a request is therefore 3 * 10000
    // + 10000 + 10000 = 50000 ms.
    budgets.connectAttempts = 3;
    return budgets;
}

HttpClient::HttpClient(const char* host, const char* user, const char* password, const char* agent,
                       uint16_t port)
    : host_(TextOrEmpty(host)),
      agent_(agent != nullptr ? std::string(agent) : TextOrEmpty(host)),
      port_(port),
      budgets_(DefaultBudgets()),
      replyCap_(CurlReply::kDefaultCap),
      transport_(std::make_unique<qvcommon::HttpTransport>(true)) {
    const std::string credential = Base64Encode(TextOrEmpty(user) + ":" + TextOrEmpty(password));
    headerBlock_ = "Accept:test/html,application/xhtml+xml */*\r\nAuthorization: Basic " +
                   credential +
                   "\r\nAccept-Language:zh-cn\r\nAccept-Encodeing:gzip,deflate\r\n"
                   "Connection:Keep-Alive\r\n";
}

// The constructor it delegates to writes an Authorization line, so the whole block is replaced
// here.
HttpClient::HttpClient(NoCredentials, const char* host, const char* agent, uint16_t port)
    : HttpClient(host, nullptr, nullptr, agent, port) {
    headerBlock_ =
        "Accept:test/html,application/xhtml+xml */*\r\n"
        "Accept-Language:zh-cn\r\nAccept-Encodeing:gzip,deflate\r\n"
        "Connection:Keep-Alive\r\n";
}

HttpClient::~HttpClient() {
    Close();
}

// The text is added as it is, so it must bring its own CR LF. It cannot override an earlier line,
// because the transport keeps the first line of each name.
void HttpClient::AppendHeader(std::string_view header) {
    headerBlock_ += header;
}

int HttpClient::Post(std::string_view path, std::string_view body, std::string* reply) {
    return Run("POST", path, body, reply);
}

int HttpClient::Put(std::string_view path, std::string_view body, std::string* reply) {
    return Run("PUT", path, body, reply);
}

int HttpClient::Get(std::string_view path, std::string* reply) {
    return Run("GET", path, {}, reply);
}

int HttpClient::Delete(std::string_view path, std::string* reply) {
    return Run("DELETE", path, {}, reply);
}

void HttpClient::Close() {
    transport_.reset();
}

int HttpClient::Run(std::string_view verb, std::string_view path, std::string_view body,
                    std::string* reply) {
    // Reset before the early return, so the count never comes from an earlier request.
    lastAttempts_ = 0;
    if (transport_ == nullptr) {
        return qvcommon::kHttpErrNoRequest;
    }
    qvcommon::HttpRequestSpec spec;
    spec.verb = verb;
    spec.host = host_;
    spec.port = port_;
    spec.target = path;
    spec.headerBlock = headerBlock_;
    spec.agent = agent_;
    spec.body = body;
    // Without a reply string the transfer ends after the headers, as only the status is needed.
    spec.bodyRead = reply != nullptr ? qvcommon::BodyRead::Always : qvcommon::BodyRead::Never;
    spec.budgets = budgets_;
    spec.replyCap = replyCap_;
    spec.keepRunning = keepRunning_;
    qvcommon::HttpOutcome out = transport_->Perform(spec);
    lastAttempts_ = out.socketsOpened;
    switch (out.phase) {
        case qvcommon::HttpPhase::NotCreated:
        case qvcommon::HttpPhase::Refused:
            return qvcommon::kHttpErrNoRequest;
        case qvcommon::HttpPhase::SendFailed:
        case qvcommon::HttpPhase::ReadFailed:
            return out.error;
        case qvcommon::HttpPhase::Complete:
            break;
    }
    if (out.status == 0) {
        return qvcommon::kHttpErrInvalidResponse;
    }
    if (reply != nullptr && out.bodyRead) {
        // Appends to what the caller's string already holds. JoinReplyLines drops each LF but
        // keeps a CR.
        reply->append(qvcommon::JoinReplyLines(out.body));
    }
    return out.status;
}
