// production/factory.h - the client of the line's factory server and the
// operations built directly on it (fuselage serial, upload decisions).
//
// Every factory-server operation follows one convention: a relative path
// ("ProductionApi/..." or "OldProductionApi/...") with the values in the
// query, built with FactoryQuery so each value is percent-encoded; a JSON
// reply whose "ack" is the text "200" on success; a failure shown in the
// camera's failed list and written to the session log. Callers run on the
// session's test thread (or a step thread); every call builds and closes
// its own client and keeps no state.
//
// Where the server is: [FactoryServer] Host of Quorvex.ini, "host" or
// "host:port" (port 80 without one). The account of ServerGet comes from the
// secrets file (FactoryServerUser, FactoryServerPassword) and is never
// logged.
//
// Results:
//  - ServerGet: the HTTP status when the reply parsed and its ack is "200"
//    (a status other than 200 with ack "200" is returned as it is; callers
//    compare with 200); -1 on every failure, its text in the failed list and
//    the log. `reply` holds the whole reply whenever text arrived, before it
//    is judged (empty after a network failure or with no server set).
//  - JudgeFactoryReply: nullopt for an accepted reply, else one of
//    "访问服务器失败:jsRoot=NULL", "访问服务器失败:ack=NULL",
//    "访问服务器失败:ack=<the ack text, or a non-text ack's printed form>".
//  - GetFuselageMarkSn: the unquoted data.sn, or "".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/httptransport.h"

class ProductionSession;

// Texts of a server that is not configured or not usable.
inline constexpr char kFactoryHostMissing[] = "工厂服务器地址未配置";
inline constexpr char kFactoryHostInvalid[] = "工厂服务器地址无效";

// [FactoryServer] Host split into host and port. False with `problem` set to
// one of the two texts above when no usable server is configured (a blank,
// "/", "@", a control byte or a port outside 1-65535 is refused); the caller
// logs `problem` as its network failure, never the setting's value.
bool FactoryServerEndpoint(std::string& host, uint16_t& port, std::string& problem);

// The budgets of every factory-server and camera-MAC client of this
// library: the HTTP client's defaults unless a test shortened them.
qvcommon::HttpBudgets FactoryClientBudgets();

// A request path and its query, each value percent-encoded once.
//   FactoryQuery("ProductionApi/getUid").Add("sn", serial).Text()
class FactoryQuery {
  public:
    explicit FactoryQuery(std::string path) : path_(std::move(path)) {}
    FactoryQuery& Add(std::string_view name, std::string_view rawValue);
    FactoryQuery& Add(std::string_view name, int value);
    std::string Text() const { return path_ + query_; }

  private:
    std::string path_;
    std::string query_;
};

std::optional<std::string> JudgeFactoryReply(std::string_view reply);
// The characters strictly between the first and the last double quote; ""
// with fewer than two quotes.
std::string ExtractQuotedText(std::string_view text);
// data.sn of an accepted serial reply, unquoted; "" when a member is missing,
// sn is not a text or it holds a control character.
std::string ReadFuselageSn(std::string_view reply);

int ServerGet(ProductionSession& s, std::string_view path, std::string& reply);
std::string GetFuselageMarkSn(ProductionSession& s);
bool SubmitIdIccidImei(ProductionSession& s, std::string_view id, std::string_view iccid,
                       std::string_view imei);
bool SubmitCustomBrand(ProductionSession& s, std::string_view a, std::string_view b);

namespace production::test {
// Other budgets for the clients above (nullptr: the defaults again).
void SetFactoryClientBudgets(const qvcommon::HttpBudgets* budgets);
}  // namespace production::test
