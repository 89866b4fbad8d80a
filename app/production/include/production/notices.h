// production/notices.h - three records a station can send to the factory
// server about one unit (the burn notice, the accessories test, the Wi-Fi
// throughput test) and the URL encoding the burn notice applies to a UID.
//
// Called on the session's thread. The burn and accessories records go
// through ServerGet (production/factory.h); the Wi-Fi record is its own
// GET without credentials or content type to the factory host.
//
// Results:
//  - NotifyBurnResult: 0 accepted (200), -1 otherwise; the reply is logged
//    either way.
//  - RecordAccessoriesTest: 0 accepted, else ServerGet's result (status
//    "http请求错误" and the reply logged).
//  - RecordWifiTest: 0 when the server answered 200 with ack "200"; -1
//    otherwise, with a box for a failed request ("上传WIFI吞吐量测试结果错误(错误码%d)")
//    or another ack ("上传WIFI吞吐量,服务器失败:" + ack); a reply without an
//    ack is -1 without a box.
//  - UrlEncode: writes at most outSize bytes, always terminated (nothing for
//    outSize 0): a blank becomes "+", letters, digits and "=!~*'()" stay,
//    every other byte becomes "%XX" (upper case). It stops while fewer than
//    four bytes of room remain, never splitting an escape. `length` is not
//    used (the source is NUL-terminated).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class ProductionSession;

bool IsAsciiAlnum(unsigned char c);
char HexDigitChar(int value);  // 0..15 -> '0'..'9', 'A'..'F'
void UrlEncode(const char* source, size_t length, char* out, size_t outSize);

int NotifyBurnResult(ProductionSession& s, std::string_view sn, std::string_view uid,
                     std::string_view mac, std::string_view wmac, int result);
int RecordAccessoriesTest(ProductionSession& s, std::string_view sn);
int RecordWifiTest(ProductionSession& s, std::string_view sn, int result, std::string_view wmac,
                   std::string_view describe);

// The acknowledgement of a record reply: the "ack" text (a non-text ack in
// its printed form); nullopt-like "" with `present` false when the reply is
// not JSON or has no ack.
std::string ReplyAck(std::string_view reply, bool& present);
