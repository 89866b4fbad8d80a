// udxa.cpp - the cloud session's state: server overrides, relogin flag and
// ODM identifier. No thread, no port, no traffic.
#include "udxa.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "pd_alloc.h"
#include "pd_build_config.h"
#include "pd_log.h"

struct CUdxa {
    const P2PDeviceRecord* device = nullptr;  // CSoup's copy
    IUdxaHooks* hooks = nullptr;
    std::atomic<bool> relogin_now{false};
    std::mutex text_lock;     // the three texts
    char main_host[64] = {};  // "" = the built-in main host
    char rep_host[64] = {};   // "" = the built-in rep host
    char odm_id[64] = {};
    std::atomic<uint16_t> main_port{0};  // network order, 0 = none
    std::atomic<uint16_t> rep_port{0};   // network order, 0 = none
};

namespace {

void CopyCut(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text != nullptr ? text : "");
}

}  // namespace

CUdxa* UdxaInit(const P2PDeviceRecord* device, IUdxaHooks* hooks) {
    if (device == nullptr || hooks == nullptr) {
        PD_LOGE("udxa init failed: nil device(%p)/hooks(%p)", static_cast<const void*>(device),
                static_cast<void*>(hooks));
        return nullptr;
    }
    CUdxa* udxa = PdNew<CUdxa>();
    if (udxa == nullptr) {
        return nullptr;
    }
    PD_LOGI("****P2PSDK Init Device*********");
    PD_LOGI("SerialNo:%.31s", device->SerialNo);
    PD_LOGI("HWVersion:%.31s", device->HWVersion);
    PD_LOGI("Vendor:%.31s", device->Vendor);
    PD_LOGI("MaxCh:%d", device->MaxCh);
    PD_LOGI("*******************************");
    udxa->device = device;
    udxa->hooks = hooks;
    CopyCut(udxa->odm_id, sizeof(udxa->odm_id), PEERDOCK_ODM_ID);
    return udxa;
}

int UdxaDeinit(CUdxa* udxa) {
    if (udxa == nullptr) {
        return -1;
    }
    PD_LOGT("UdxaAliveDeinit....");
    PdDelete(udxa);
    return 0;
}

void UdxaSetTaviSvrAddr(CUdxa* udxa, const char* host, uint16_t port) {
    if (udxa == nullptr) {
        return;
    }
    udxa->relogin_now.store(true);
    {
        std::lock_guard<std::mutex> guard(udxa->text_lock);
        if (host != nullptr && host[0] != '\0') {
            PD_LOGT("set tavi svr addr[%s:%u]", host, static_cast<unsigned>(port));
            CopyCut(udxa->main_host, sizeof(udxa->main_host), host);
        } else {
            PD_LOGT("set tavi svr addr[null:%u]", static_cast<unsigned>(port));
            udxa->main_host[0] = '\0';
        }
    }
    udxa->main_port.store(htons(port));
}

void UdxaSetRepTaviSvrAddr(CUdxa* udxa, const char* host, uint16_t port) {
    if (udxa == nullptr) {
        return;
    }
    udxa->relogin_now.store(true);
    {
        std::lock_guard<std::mutex> guard(udxa->text_lock);
        if (host != nullptr && host[0] != '\0') {
            PD_LOGT("set reptavi svr addr[%s:%u]", host, static_cast<unsigned>(port));
            CopyCut(udxa->rep_host, sizeof(udxa->rep_host), host);
        } else {
            PD_LOGT("set reptavi svr addr[null:%u]", static_cast<unsigned>(port));
            udxa->rep_host[0] = '\0';
        }
    }
    udxa->rep_port.store(htons(port));
}

const char* UdxaMainHostOverride(CUdxa* udxa) {
    if (udxa == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(udxa->text_lock);
    return udxa->main_host[0] != '\0' ? udxa->main_host : nullptr;
}

uint16_t UdxaMainPortOverride(CUdxa* udxa) {
    return udxa != nullptr ? ntohs(udxa->main_port.load()) : 0;
}

void UdxaRepHostOverride(CUdxa* udxa, char* out, size_t size) {
    if (udxa == nullptr) {
        CopyCut(out, size, "");
        return;
    }
    std::lock_guard<std::mutex> guard(udxa->text_lock);
    CopyCut(out, size, udxa->rep_host);
}

uint16_t UdxaRepPortOverride(CUdxa* udxa) {
    return udxa != nullptr ? ntohs(udxa->rep_port.load()) : 0;
}

void UdxaSetOdmId(CUdxa* udxa, const char* odm_id) {
    if (udxa == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(udxa->text_lock);
    CopyCut(udxa->odm_id, sizeof(udxa->odm_id), odm_id);
}

void UdxaOdmId(CUdxa* udxa, char* out, size_t size) {
    if (udxa == nullptr) {
        CopyCut(out, size, "");
        return;
    }
    std::lock_guard<std::mutex> guard(udxa->text_lock);
    CopyCut(out, size, udxa->odm_id);
}

void UdxaRequestRelogin(CUdxa* udxa) {
    if (udxa != nullptr) {
        udxa->relogin_now.store(true);
    }
}

bool UdxaReloginRequested(CUdxa* udxa) {
    return udxa != nullptr && udxa->relogin_now.load();
}
