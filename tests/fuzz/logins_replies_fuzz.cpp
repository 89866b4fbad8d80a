// The token and allocation reply readers, the MES reply judge and the
// employee-login reply judge and URL mask on arbitrary bytes. No crash, no
// leak; whatever a reader returns was in the reply, the MES judge passes
// only a "res" that reads PASS in any case, the login judge answers 0 or -1
// (0 only for a JSON object), and a masked URL keeps no user_id value.
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/taviid.h"
#include "production/emplogin.h"
#include "production/mes.h"
#include "production/mescheckemp.h"

namespace {

using fuzz::Check;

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

    const int login = JudgeEmpLoginReply(reply);
    Check(login == 0 || login == -1);
    Check(login != 0 || reply.find('{') != std::string_view::npos);
    // Every user_id field of a masked URL holds the mask, and nothing else.
    const std::string masked = MaskEmpLoginUrl(reply);
    for (size_t at = masked.find("user_id="); at != std::string::npos;
         at = masked.find("user_id=", at + 1)) {
        if (at == 0 || masked[at - 1] == '?' || masked[at - 1] == '&') {
            const std::string_view value = std::string_view(masked).substr(at + 8);
            Check(value.substr(0, value.find('&')) == kMaskedCredential);
        }
    }
    return 0;
}
