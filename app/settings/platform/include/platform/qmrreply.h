// platform/qmrreply.h - the platform login's address and reply check.
//
// The login dialog and the settings window's dealer list share these two;
// both are stateless and callable from any thread.
//
// QmrLoadServerAddress(toolApi): [ServerSet] QMRSeverAddrByToolApi (true) or
// QMRSeverAddr (false) of Quorvex.ini. There is no built-in platform host:
// an empty setting stays empty, and the requests then fail with the
// not-configured text of platformform.h.
//
// QmrCheckReply(reply, error, ownershipCodes): true when the reply is a JSON
// object whose "ack" is the text "200". Otherwise false with error:
//   "收到数据是空的,json:%s" / "返回的数据格式不对,json:%s"  no JSON (empty / other)
//   "返回的数据异常,无ack字段"                             no "ack"
//   "Errcode:%s,%s,%s" of ack, msg, desc (the whole reply when both msg and
//   desc are missing), wrapped as prefix + text + ")" for these acks:
//     ack  ownership (true)     tool (false)
//     301  "请先登录! ("         -
//     302  "账号或密码错误! ("   "请先登录! ("
//     303  "当前账号无权限! ("   "账号或密码错误! ("
//     304  "token已过期! ("      "当前账号无权限! ("
//     305  "token错误! ("        "帐号已被禁用! ("
// Members are looked up without regard to letter case, as cJSON does.
#pragma once

#include <string>
#include <string_view>

std::string QmrLoadServerAddress(bool toolApi);
bool QmrCheckReply(std::string_view reply, std::string& error, bool ownershipCodes);
