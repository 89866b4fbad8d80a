// production/emplogin.h - a worker's login to the factory test server with
// a position number (工位号) and an employee number (员工号), before testing.
// The employee login dialog (CUserLoginDlg) runs it on the GUI thread; it
// blocks for at most the plain request's budgets per phase.
//
// Where the server is: [FactoryTestServer] Host of Quorvex.ini, "host" or
// "host:port" (port 80 without one), empty by default. The request is the
// plain request (common/plainrequest.h) with the factory account of the
// secrets file (FactoryServerUser, FactoryServerPassword) as its Basic
// credential and the host text as its Host line.
//
// The employee number is a credential: every logged URL carries its
// "user_id" value as "******", and no text shown holds it.
//
// EmpLoginHttpRequest results: those of PlainHttpRequest (0 with the reply,
// the status, -1 to -5). Each failure writes one line to the main log
// (WriteLog), the URL masked, IP and PORT those of the connection:
//   empty host: "工厂测试服务器地址未配置" (-1); a host text that is no
//   "host[:port]": "工厂测试服务器地址无效" (-1);
//   no handle (-1): "IP:%s, PORT:%s, URL:%s, GetHttpConnection Error = %d\n";
//   sending (-3):   "IP:%s, PORT:%s, SendRequest Error = %d\n";
//   reading (-4):   "IP:%s, PORT:%s, URL:%s, ReadString Error = %d\n";
//   status not 200 (its number, or -5 for 0):
//                   "IP:%s, PORT:%s, URL:%s, StatusCode Error = %d\n".
//   -2 (verb or path refused, nothing sent) writes none.
//
// JudgeEmpLoginReply: 0 for a JSON object whose "ack" is the text "200";
// -1 for anything else, a reply that is no JSON object or has no "ack"
// included (a server's error page never logs a worker in).
//
// ProductionLogin: "ProductionApi/login?user_id=%s&position_id=%s" with both
// values percent-encoded, sent as a GET. 0 accepted; -1 refused, box text
// "服务器校验失败，请确认工位号或员工ID！！"; -2 the request failed, box text
// "服务器请求失败！！！" (the reply is not judged then).
#pragma once

#include <string>
#include <string_view>

inline constexpr char kFactoryTestHostMissing[] = "工厂测试服务器地址未配置";
inline constexpr char kFactoryTestHostInvalid[] = "工厂测试服务器地址无效";
inline constexpr char kEmpLoginRequestFailed[] = "服务器请求失败！！！";
inline constexpr char kEmpLoginRefused[] = "服务器校验失败，请确认工位号或员工ID！！";
inline constexpr char kEmpLoginPath[] = "ProductionApi/login";

std::string EmpLoginPath(std::string_view employee, std::string_view position);
// The URL with the value of its "user_id" field written as "******".
std::string MaskEmpLoginUrl(std::string_view url);

int EmpLoginHttpRequest(std::string_view path, std::string& reply, int verbNumber);
int JudgeEmpLoginReply(std::string_view reply);

struct EmpLoginResult {
    int code = -2;    // 0, -1 or -2
    std::string box;  // the message box text of -1 and -2
};
EmpLoginResult ProductionLogin(std::string_view employee, std::string_view position);
