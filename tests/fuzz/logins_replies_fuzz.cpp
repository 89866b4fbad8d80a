// The token and allocation reply readers and the MES reply judge on
// arbitrary bytes. No crash, no leak; whatever a reader returns was in the
// reply, and the judge passes only a "res" that reads PASS in any case.
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/taviid.h"
#include "production/mes.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// A text taken from a JSON member either appears in the reply as it is or
// came through an escape; either way it cannot be longer than the reply.
void CheckFrom(const std::string& value, std::string_view reply) {
    Check(value.size() <= reply.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    const qvplatform::TokenFields token = qvplatform::ReadTokenFields(reply);
    CheckFrom(token.requestId, reply);
    CheckFrom(token.nonce, reply);
    CheckFrom(qvplatform::ReadDeviceId(reply), reply);
    std::string res;
    std::string msg;
    const bool pass = JudgeMesReply(reply, res, msg);
    Check(pass == (strcasecmp(res.c_str(), "PASS") == 0));
    CheckFrom(res, reply);
    CheckFrom(msg, reply);
    return 0;
}
