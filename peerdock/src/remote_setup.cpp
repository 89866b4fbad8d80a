// remote_setup.cpp - see remote_setup.h.
#include "remote_setup.h"

#include "pd_alloc.h"
#include "pd_log.h"
#include "soup_msg.h"
#include "soup_session.h"
#include "vcon.h"

// Builds the host's answer and its header in one buffer, so a single send carries both without
// another copy. The host writes behind a gap of kRemoteSetupHead bytes, and the header then goes
// into the end of that gap, touching the answer.
int do_remote_setup_relay(SoupVcon* vcon, const void* data, int32_t len) {
    if (vcon == nullptr) {
        return -1;
    }
    auto* buf = static_cast<char*>(PdCalloc(kRemoteSetupBuf, 1));
    if (buf == nullptr) {
        PD_LOGE("do_remote_setup_relay err:no mem!");
        return -1;
    }
    SoupSession* session = vcon->session;
    const P2PDeviceRecord* device = session->Device;
    char* out = buf + kRemoteSetupHead;
    if (device != nullptr && device->OnRemoteSetup != nullptr) {
        int32_t n = device->OnRemoteSetup(device->UserCtx, data, len, out, kRemoteSetupOut);
        if (n >= 0 && n <= kRemoteSetupOut) {
            size_t header = fill_soup_vcon_hdr(vcon, out, static_cast<size_t>(n), kRemoteSetupHead);
            if (header != 0 && session->Stream != nullptr && session->Running.load() != 0) {
                // A 20-byte header before a 100-byte answer is sent from buf + 236, 120 bytes
                // long.
                SoupReply(session, out - header, static_cast<int32_t>(header) + n);
            }
        }
    }
    PdFree(buf);
    return 0;
}
