// The key-frame request of a stream connection.
#include "stream/keyframe.h"

#include <cstdio>

#include "common/httpclient.h"
#include "common/logfile.h"

namespace qvstream {

int RequestKeyFrame(int stream, const std::string& address, const std::string& port,
                    const std::string& user, const std::string& password,
                    const std::atomic<int32_t>* keepRunning) {
    if (address.empty() || port.empty()) {
        return -1;
    }
    HttpClient client(address.c_str(), user.c_str(), password.c_str(), nullptr,
                      qvcommon::PortFromText(port));
    client.SetStopFlag(keepRunning);
    char target[96];
    std::snprintf(target, sizeof target, "netsdk/video/encode/channel/%d/requestKeyFrame", stream);
    // Only the status counts: the body is not read, so a camera whose 200
    // carries a long text is not taken for one that refused.
    int status = client.Put(target, {}, nullptr);
    client.Close();
    if (status == 200) {
        return 0;
    }
    std::fputs("request key frame fail!!!\n", stdout);
    WriteLogText("request key frame fail!!!");
    return -2;
}

}  // namespace qvstream
