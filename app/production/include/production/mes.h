// production/mes.h - the client of the factory's manufacturing execution
// system (MES): may a camera be at this station (CheckRoute), record its
// pass (Save2NextStation), bind a datum to its SN (BindData), and the MES
// identity of the station in a JSON description (RecordMesInfo).
//
// Called on the session's thread with the session's MES configuration
// (s.upload.mes). Each request builds its own client without credentials to
// ApiServer ("host" or "host:port", port 80 without one), POSTs a form
// (every value percent-encoded) to ApiURL and closes the client. Nothing is
// shown to the operator here; callers show `error`.
//
// Results: true when the MES answered HTTP 200 with "res" "PASS" (any case).
// false with `error`:
//  - an empty input: "MES站位管控失败，SN是空的", "MES过站处理失败，SN是空的",
//    "MES绑定数据失败，存在空数据" (no request);
//  - an empty or unusable ApiServer or ApiURL: "MES服务器未配置" or
//    "MES服务器地址无效" (no request);
//  - a refusal: "站位管控失败 (res:%s, msg:%s)", "过站处理失败 (res:%s, msg:%s)",
//    "SN绑定%s数据失败 (res:%s, msg:%s)" (res and msg empty when missing or
//    the reply is not JSON; msg converted from UTF-8 to GBK);
//  - any other status or transport code: "MES服务器访问失败，错误码:%d".
#pragma once

#include <string>
#include <string_view>

class ProductionSession;

inline constexpr char kMesNotConfigured[] = "MES服务器未配置";
inline constexpr char kMesHostInvalid[] = "MES服务器地址无效";

bool MES_CheckRoute(ProductionSession& s, std::string_view sn, std::string_view station,
                    std::string& error);
bool MES_SaveNextStation(ProductionSession& s, std::string_view sn, std::string_view station,
                         std::string& error);
bool MES_BindData(ProductionSession& s, std::string_view sn, std::string_view station,
                  std::string_view dataType, std::string_view dataValue, std::string& error);

// Judges a reply that came with HTTP 200: true for res "PASS" in any case;
// `res` and `msg` (UTF-8 as received) empty when missing or not texts. The
// member names match in any case, as the MES's other readers take them.
bool JudgeMesReply(std::string_view reply, std::string& res, std::string& msgUtf8);

// Adds "MESInfo" {"Model", "LineName" (with bUploadLineName), "StationName"
// (with bUploadStationName)} to the JSON object in `describe` (a text that
// is not a JSON object starts a new one). With neither switch on, logs
// "没有需要记录的对接MES信息" and leaves the text.
void RecordMesInfo(ProductionSession& s, std::string& describe);
