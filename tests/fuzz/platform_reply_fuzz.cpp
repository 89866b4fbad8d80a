// Every reader of a platform reply on arbitrary bytes: the ownership
// upload's reduction (PostPlatformForm's convention), the dealer list, the
// login's reply check and the token redaction. No crash, no leak, results in
// their documented sets. Log lines go to a folder that cannot be made, so
// they are dropped.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/logfile.h"
#include "fuzz_check.h"
#include "platform/dealerlist.h"
#include "platform/platformform.h"
#include "platform/qmrreply.h"

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        SetLogDir("/nonexistent-qv-fuzz/log");
        return true;
    }();
    (void)quiet;
    const std::string_view reply(reinterpret_cast<const char*>(data), size);

    std::string out = "unchanged", error;
    const int result = qvplatform::ReducePlatformReply(200, reply, out, error);
    Check(result == 0 || result == -2 || result == -3);
    Check(result == -3 || error.empty());
    Check(qvplatform::ReducePlatformReply(500, reply, out, error) == -1);

    std::vector<std::string> codes{"x"}, names;
    qvplatform::ParseDealerList(reply, codes, names);
    Check(codes.size() == names.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        Check(!codes[i].empty() && !names[i].empty());
        Check(codes[i].find_first_not_of("-0123456789") == std::string::npos);
    }

    for (bool ownership : {true, false}) {
        std::string check;
        const bool ok = QmrCheckReply(reply, check, ownership);
        Check(ok == check.empty());
    }

    const std::string redacted = qvplatform::RedactLoginToken(reply);
    Check(redacted.size() <= reply.size() + 2 * (size / 10 + 1));
    return 0;
}
