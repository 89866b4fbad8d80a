// The plain request to the platform (see platform/postraw.h).
#include "platform/postraw.h"

#include "common/base64.h"
#include "common/plainrequest.h"
#include "platform/platformlogin.h"
#include "platform/platformsecrets.h"

namespace qvplatform {

// Returns -1 when the account can't be loaded, and drops the reason; otherwise the code of the
// plain request.
int PostRaw(std::string_view base, std::string_view path, std::string& reply, int verbNumber) {
    std::string user;
    std::string password;
    std::string error;
    if (!LoadPlatformAccount(user, password, error)) {
        return -1;
    }
    std::string account = user + ":" + password;
    std::string credential = Base64Encode(account);
    // From here on only the encoded credential is needed, so the readable copies go before the
    // request, which may take long.
    WipeText(password);
    WipeText(account);
    const qvcommon::PlainRequestResult r =
        qvcommon::PlainHttpRequest(base, credential, path, verbNumber, reply);
    WipeText(credential);
    return r.code;
}

}  // namespace qvplatform
