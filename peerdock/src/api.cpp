// api.cpp - the twelve exports: argument checks, the started flag, the one
// CSoup, and the start and stop order.
//
// States: not started (no CSoup, flag clear) and running (CSoup published,
// flag set). P2PSDKInit and P2PSDKDeinit come from one host thread; the
// other exports may race with each other, so the flag and the pointer are
// atomics and everything they reach guards itself.
#include <atomic>
#include <cstring>

#include "p2pinfo.h"
#include "pd_alloc.h"
#include "pd_build_config.h"
#include "pd_log.h"
#include "peerdock.h"
#include "soup.h"
#include "udxa.h"

namespace {

// The discovery reply in discover_reply.cpp holds its own copy of this text, so a new version
// number has to go into both, or peers on the LAN are told another version than the host.
constexpr const char* kVersion = "0.6.4";

// Raised before the server is built and lowered after it is unpublished, so the flag alone does
// not prove that a CSoup exists.
std::atomic<bool> g_started{false};
std::atomic<CSoup*> g_soup{nullptr};

// The running server, or null.
CSoup* Running() {
    // Both must be set: while P2PSDKInit is still building, the flag is true but the pointer is
    // null, so callers get null and refuse.
    return g_started.load() ? g_soup.load() : nullptr;
}

}  // namespace

CSoup* PdRunningSoupForTest() {
    return Running();
}

extern "C" {

PEERDOCK_API const char* P2PSDKGetVersion(void) {
    return kVersion;
}

PEERDOCK_API void P2PSDKSetLogLevel(int32_t level) {
    PdLogSetThreshold(level);
}

PEERDOCK_API int32_t P2PSDKInit(const P2PDeviceRecord* device) {
    try {
        if (device == nullptr) {
            PD_LOGE("P2PSDK--->Device(nil)");
            return -1;
        }
        // A second start succeeds without reading the new record; a changed record goes through
        // P2PSDKUpdateDevinfo. Null was refused above, so it gives -1 even while running.
        if (g_started.load()) {
            PD_LOGI("P2PDEVICE SDK INIT ERR:\"already inited\"");
            return 0;
        }
        g_started.store(true);
        PD_LOGI("Peerdock INIT:VERSION = \"%s\"", kVersion);
        P2PInfoSet("SDK_VERSION", kVersion);

        CSoup* soup = PdNew<CSoup>();
        // On either failure the pointer was never published, so the object can be deleted at once;
        // after a failed allocation PdDelete gets null. Lowering the flag lets the host try again.
        if (soup == nullptr || soup->Init(device) != 0) {
            PD_LOGE("P2PSDK--->Soup init err");
            PdDelete(soup);
            g_started.store(false);
            return -1;
        }
        // Published only after Init returned 0, so the other exports never meet a half-built
        // server.
        g_soup.store(soup);

        PD_LOGT("odm id:\"%s\"", PEERDOCK_ODM_ID);
        P2PInfoSet("ODMID", PEERDOCK_ODM_ID);
        // A server can run without a cloud session; the exports that need one test for it
        // themselves and give -1.
        if (soup->udxa() != nullptr) {
            UdxaSetOdmId(soup->udxa(), PEERDOCK_ODM_ID);
        }
        PD_LOGI("P2PDEVICE SDK INIT:Done");
        return 0;
    } catch (...) {
        return -1;
    }
}

PEERDOCK_API int32_t P2PSDKDeinit(void) {
    try {
        CSoup* soup = g_soup.load();
        if (soup == nullptr) {
            PD_LOGT("P2PSDK Deinit Done:Not init yet!?>");
            return -1;
        }
        // Stop first, then unpublish, then delete: deleting earlier would leave Running() handing
        // out a freed object. A second call finds the null pointer above and gives -1.
        soup->Deinit();
        g_soup.store(nullptr);
        g_started.store(false);
        PdDelete(soup);
        PD_LOGT("P2PSDK Deinit Done");
        return 0;
    } catch (...) {
        return -1;
    }
}

PEERDOCK_API int32_t P2PSDKUpdateDevinfo(const P2PDeviceRecord* device) {
    try {
        CSoup* soup = Running();
        if (soup == nullptr || device == nullptr || soup->udxa() == nullptr) {
            return -1;
        }
        soup->UpdateDevinfo(device);
        return 0;
    } catch (...) {
        return -1;
    }
}

PEERDOCK_API int32_t P2PSDKSetCamDes(int32_t channel, const char* text) {
    try {
        // An exception must not cross the C boundary into the host, so whatever is thrown from
        // here on becomes -1.
        CSoup* soup = Running();
        if (soup == nullptr) {
            return -1;
        }
        return soup->SetCamDes(channel, text);
    } catch (...) {
        return -1;
    }
}

PEERDOCK_API int32_t P2PSDKSetTaviServerAddr(const char* host, int32_t port) {
    try {
        CSoup* soup = Running();
        if (soup == nullptr) {
            PD_LOGE("SDK not init yet!!");
            return -1;
        }
        if (soup->udxa() == nullptr) {
            PD_LOGE("P2PSDK--->no cloud session");
            return -1;
        }
        // Keeps the low 16 bits without an error: 8080 stays 8080, 65616 (65536 + 80) becomes 80
        // and -1 becomes 65535.
        auto port16 = static_cast<uint16_t>(port & 0xFFFF);
        UdxaSetTaviSvrAddr(soup->udxa(), host, port16);
        UdxaSetRepTaviSvrAddr(soup->udxa(), host, port16);
        return 0;
    } catch (...) {
        return -1;
    }
}

PEERDOCK_API int32_t P2PSDKGetTaviServerAddr(const char** host, uint16_t* port) {
    try {
        CSoup* soup = Running();
        if (soup == nullptr) {
            PD_LOGE("SDK not init yet!!");
            return -1;
        }
        if (host == nullptr || port == nullptr) {
            return -1;
        }
        if (soup->GetTaviServerAddr(host, port) != 0) {
            PD_LOGE("P2PSDK--->no cloud session");
            return -1;
        }
        return 0;
    } catch (...) {
        return -1;
    }
}

PEERDOCK_API int32_t P2PSDKAddVconApp(const char* name, int32_t type,
                                      int32_t (*addr)(struct sockaddr_in* out)) {
    try {
        // Checked before the server is looked up, so bad arguments are reported as such even when
        // nothing is running.
        if (name == nullptr || addr == nullptr) {
            PD_LOGE("P2PSDKAddVconApp err:invalid args!");
            return -1;
        }
        CSoup* soup = Running();
        if (soup == nullptr) {
            PD_LOGE("Soup is not init,when add \"%s\"", name);
            return -1;
        }
        return soup->AddVconApp(name, type, addr);
    } catch (...) {
        return -1;
    }
}

// Accepts every value, started or not, and changes nothing.
PEERDOCK_API int32_t P2PSDKSetSndBuf(int32_t /*ignored*/) {
    return 0;
}

PEERDOCK_API int32_t P2PSDKVoP2PTalkSend(void* session, const P2PFrameInfo* info, const void* data,
                                         int32_t length) {
    try {
        if (session == nullptr || info == nullptr || data == nullptr || length < 0) {
            PD_LOGE("P2PSDKVoP2PTalkSend err:invalid args!");
            return -1;
        }
        CSoup* soup = Running();
        if (soup == nullptr) {
            PD_LOGE("P2PSDKVoP2PTalkSend err:SDK not inited yet!");
            return -1;
        }
        // The host gets all or nothing: its own length or -1, never a partial count. A length of 0
        // passes the check above, so 0 is then success.
        return SoupTalkSend(soup, session, info, data, length) < 0 ? -1 : length;
    } catch (...) {
        return -1;
    }
}

PEERDOCK_API int32_t P2PSDKSendAlarmMsg(void* pull, const P2PAlarmInfo* info, const void* data,
                                        int32_t length) {
    try {
        if (pull == nullptr || info == nullptr || data == nullptr || length < 0) {
            PD_LOGE("P2PSDKSendAlarmMsg err:invalid args!");
            return -1;
        }
        CSoup* soup = Running();
        if (soup == nullptr) {
            PD_LOGE("P2PSDKSendAlarmMsg err:SDK not inited yet!");
            return -1;
        }
        // -1 does not mean that nothing went out. With 600000 bytes the chunks are 524288 and
        // 75712; if the second fails, the peer already has the first.
        return SoupAlarmSend(soup, pull, info, data, length) < 0 ? -1 : length;
    } catch (...) {
        return -1;
    }
}

}  // extern "C"
