// production/wmacburn.h - a wireless MAC of the customer's range for a
// camera: one address allocated from the factory server's batch, burned
// into the camera, read back, and the outcome reported to the server.
//
// Called on a session's test thread (or its retest thread) by the
// wireless-MAC step; the four windows may burn at once, each with its own
// requests. Nothing is retried and no lock is taken.
//
// Promises:
//  (1) Every call of BurnSeparateWmac takes a new address from the batch,
//      also on a retest.
//  (2) An address whose head is not in [IPCChecParam] sdovbeginmac is
//      neither burned nor reported; the operator confirms a box.
//  (3) The session's wireless MAC (fields.wirelessMac) changes only after a
//      verified burn, to the value read back in upper case.
//  (4) Both requests go without credentials (no Authorization, no content
//      type), with every query value percent-encoded; the notice's describe
//      is {"sn":<serial>} built as JSON, so any serial arrives whole.
//  (5) The mismatch box is the session's (ProductionSession::Box).
//
// Results:
//  - DistributeWmac: 0 with `mac` in colon form, upper case; -1 with
//    `error` ("请求无线MAC失败", "无线MAC已用完 (530)",
//    "请求无线MAC失败 (<ack>)"). A "wmac" that is not twelve hexadecimal
//    digits is refused ("请求无线MAC失败"), never burned.
//  - NotifyWmacBurn: 0 when the server accepted the notice; -1 with
//    "上传无线MAC烧录结果失败(<status or ack>)".
//  - BurnSeparateWmac: true only when burned, read back equal and the notice
//    accepted; else false with the first failure's text in `error`.
#pragma once

#include <string>

class ProductionSession;

int DistributeWmac(ProductionSession& s, std::string& mac, std::string& error);
int NotifyWmacBurn(ProductionSession& s, const std::string& serial, int result,
                   const std::string& mac, std::string& error);
bool BurnSeparateWmac(ProductionSession& s, std::string& mac, std::string& error);

// The allocation reply judged (pure; fuzzed): 0 with `mac`, else -1 with
// `error`, and the log line's text in `logLine`.
int ReadDistributeReply(const std::string& reply, std::string& mac, std::string& error,
                        std::string& logLine);
// The notice's and the printer-logo record's ack: the printed "ack" without
// its quotes; "" when the reply is no JSON, has none or its "ack" is not a
// text.
std::string ReadReplyAck(const std::string& reply);
