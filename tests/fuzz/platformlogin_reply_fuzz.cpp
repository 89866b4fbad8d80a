// The login replies and the token redaction on arbitrary bytes. No crash, no
// leak; a maker code is the decimal text of an integer other than -1; and
// whatever token a reply or form carries, the redacted text never holds it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/logfile.h"
#include "fuzz_check.h"
#include "platform/platformform.h"
#include "platform/platformlogin.h"
#include "platform/qmrreply.h"

namespace {

using fuzz::Check;

// The token must survive nowhere; a frame that holds the text by itself
// (the token "logi" is part of "loginToken") proves nothing and is skipped.
template <typename Frame>
void CheckRedacted(Frame frame, const std::string& token) {
    if (frame("").find(token) != std::string::npos) {
        return;
    }
    const std::string redacted = qvplatform::RedactLoginToken(frame(token));
    Check(redacted.find(token) == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        SetLogDir("/nonexistent-qv-fuzz/log");
        return true;
    }();
    (void)quiet;
    const std::string_view reply(reinterpret_cast<const char*>(data), size);

    const qvplatform::QmrLoginReply fields = qvplatform::ReadLoginReply(reply);
    Check(fields.makerCode != "-1");
    Check(fields.makerCode.find_first_not_of("-0123456789") == std::string::npos);
    for (bool ownership : {true, false}) {
        std::string error;
        Check(QmrCheckReply(reply, error, ownership) == error.empty());
    }

    // The input as a token value inside a JSON reply and a form body.
    std::string token(reply.substr(0, reply.find_first_of(std::string_view("\"\\&\0", 4))));
    if (!token.empty()) {
        CheckRedacted(
            [](const std::string& t) {
                return R"({"ack":"200","data":{"loginToken":")" + t + R"("}})";
            },
            token);
        CheckRedacted(
            [](const std::string& t) { return R"({"LOGIN_TOKEN" : ")" + t + R"(","x":1})"; },
            token);
        CheckRedacted([](const std::string& t) { return "loginToken=" + t + "&toolImei=T&sign=S"; },
                      token);
        CheckRedacted([](const std::string& t) { return "x=1&login_token=" + t; }, token);
    }
    return 0;
}
