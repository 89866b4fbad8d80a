// production/mescheckemp.h - the MES's confirmation of a worker's employee
// barcode, before the worker runs a station.
//
// One form POST ("Device=%s&Station=%s&action=CheckEmp&Emp=%s", every value
// percent-encoded) to the MES path on the MES host ("host" or "host:port",
// port 80 without one), by a client with an empty account (its Basic line
// reads "Og==") and the factory client's budgets; the client is closed on
// every path. Runs on the caller's thread and blocks it until the budgets end
// the request.
//
// The barcode is a credential typed into a hidden field: every log line and
// error text writes it as "******", also where the MES's reply or message
// repeats it (as typed or percent-encoded).
//
// Results: true when the MES answered 200 with "res" "PASS" (any case).
// false with `error`:
//  - empty barcode: "请输入有效的员工条码" (no request);
//  - empty or unusable host or path: "MES服务器未配置" / "MES服务器地址无效";
//  - a refusal: "员工条码 \"******\" 验证失败，输入错误或无权限，请检查后重试
//    (res:%s, msg:%s)" (res and msg empty when missing or not JSON, msg in GBK);
//  - another status or transport code: "MES服务器访问失败，错误码:%d (%s)".
#pragma once

#include <string>
#include <string_view>

struct MesEmpTarget {
    std::string host;  // "host" or "host:port"
    std::string path;
    std::string device;   // form field Device
    std::string station;  // form field Station
};

inline constexpr char kMaskedCredential[] = "******";

bool MES_CheckEmp(const MesEmpTarget& target, std::string_view barcode, std::string& error);
