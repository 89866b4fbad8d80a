// Any factory-server reply through the judge, the quoted-text extractor and
// the fuselage-serial reader: no crash, and a failure is one of the three
// texts of the client (compared as bytes: the fuzz build has no GBK charset,
// both sides use the same literals).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pl/str.h"
#include "production/factory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    if (const auto failure = JudgeFactoryReply(reply)) {
        const std::string prefix = "访问服务器失败:";
        if (failure->compare(0, prefix.size(), prefix) != 0) {
            std::abort();
        }
        const std::string rest = failure->substr(prefix.size());
        if (rest != "jsRoot=NULL" && rest.compare(0, 4, "ack=") != 0) {
            std::abort();
        }
    }
    const std::string quoted = ExtractQuotedText(reply);
    if (quoted.size() + 2 > size && !quoted.empty()) {
        std::abort();
    }
    // The serial is a text of the reply, unescaped: never longer than it,
    // never holding a control byte.
    const std::string sn = ReadFuselageSn(reply);
    if (sn.size() > size || pl::str::HasControlByte(sn)) {
        std::abort();
    }
    return 0;
}
