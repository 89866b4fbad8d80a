// The plain request (see common/plainrequest.h).
#include "common/plainrequest.h"

#include <mutex>
#include <optional>

#include "common/camerarequest.h"

namespace qvcommon {
namespace {

constexpr uint32_t kPlainBudgetMs = 2000;

std::mutex g_budgetMutex;  // guards g_budgets; held only to copy it
std::optional<HttpBudgets> g_budgets;

}  // namespace

std::string_view PlainVerbName(int verbNumber) {
    switch (verbNumber) {
        case kPlainVerbPost:
            return "POST";
        case kPlainVerbGet:
            return "GET";
        case kPlainVerbHead:
            return "HEAD";
        case kPlainVerbPut:
            return "PUT";
        case kPlainVerbDelete:
            return "DELETE";
        default:
            return {};
    }
}

HttpBudgets PlainRequestBudgets() {
    std::lock_guard<std::mutex> lock(g_budgetMutex);
    if (g_budgets) {
        return *g_budgets;
    }
    HttpBudgets budgets;
    budgets.connectMs = kPlainBudgetMs;
    budgets.sendMs = kPlainBudgetMs;
    budgets.receiveMs = kPlainBudgetMs;
    budgets.connectAttempts = 1;
    return budgets;
}

PlainRequestResult PlainHttpRequest(std::string_view hostText, std::string_view credential,
                                    std::string_view path, int verbNumber, std::string& reply) {
    PlainRequestResult result;
    // The host text is a setting: a URL, a path or a blank in it is no host
    // to connect to, and a bare ":" would be taken for an IPv6 literal.
    if (!SplitHostPort(hostText, result.host, result.port)) {
        result.code = -1;
        result.hostRefused = true;
        return result;
    }
    const std::string_view verb = PlainVerbName(verbNumber);
    if (verb.empty()) {
        result.code = -2;
        return result;
    }
    const HttpBudgets budgets = PlainRequestBudgets();
    CameraRequestOptions options;
    options.budgets = &budgets;
    options.hostHeader = hostText;
    const HttpOutcome out = PerformCameraRequest(result.host, std::to_string(result.port), verb,
                                                 path, credential, {}, options);
    result.error = out.error;
    switch (out.phase) {
        case HttpPhase::NotCreated:
            result.code = -1;
            return result;
        case HttpPhase::Refused:
            result.code = -2;
            return result;
        case HttpPhase::SendFailed:
            result.code = -3;
            return result;
        case HttpPhase::ReadFailed:
            result.code = -4;
            return result;
        case HttpPhase::Complete:
            break;
    }
    result.error = out.status;
    if (out.status == 0) {
        result.code = -5;
        return result;
    }
    if (out.status != 200) {
        result.code = out.status;
        return result;
    }
    reply = JoinReplyLines(out.body);
    result.code = 0;
    return result;
}

namespace test {
void SetPlainRequestBudgets(const HttpBudgets* budgets) {
    std::lock_guard<std::mutex> lock(g_budgetMutex);
    if (budgets != nullptr) {
        g_budgets = *budgets;
    } else {
        g_budgets.reset();
    }
}
}  // namespace test

}  // namespace qvcommon
