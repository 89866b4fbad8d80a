// vcon.cpp - vcon records, the vcon commands and the data header.
#include "vcon.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "llist.h"
#include "pd_alloc.h"
#include "pd_log.h"
#include "rec_replay.h"
#include "rec_search.h"
#include "remote_setup.h"
#include "session_worker.h"
#include "soup_session.h"
#include "vcon_tunnel.h"

namespace {

std::atomic<int> g_records{0};

SoupVcon* ListedVcon(SoupSession* session, uint32_t id) {
    void* value = LListGet(session->VconList, &id, sizeof(id));
    if (value == nullptr) {
        return nullptr;
    }
    SoupVcon* vcon;
    std::memcpy(&vcon, value, sizeof(vcon));
    return vcon;
}

void FreeVcon(SoupVcon* vcon) {
    if (vcon->fd >= 0) {
        close(vcon->fd);
    }
    PdDelete(vcon);
    g_records.fetch_sub(1);
}

// Takes the first destroyed vcon without a worker out of the list (under
// VconLock): it, with the list's reference, or null when there is none.
SoupVcon* TakeIdle(SoupSession* session) {
    for (int32_t i = 0; i < LListSize(session->VconList); ++i) {
        SoupVcon* vcon;
        std::memcpy(&vcon, LListAt(session->VconList, i), sizeof(vcon));
        if (vcon->destroyed.load() != 0 && vcon->worker.load() == 0) {
            LListDel(session->VconList, &vcon->id, sizeof(vcon->id));
            return vcon;
        }
    }
    return nullptr;
}

// Data of a "spook" vcon: the tunnel when the host registered a service
// under the name, else the library's record server.
void vcon_relay_data(SoupVcon* vcon, const void* data, int32_t len) {
    if (vcon->has_service) {
        VconTunnelData(vcon, data, len);
        return;
    }
    int32_t code = 0;
    switch (ClassifyVconData(data, len, &code)) {
        case kVconDataSearch:
            do_remote_search(vcon, data, len);
            break;
        case kVconDataBubble:
            do_remote_getbubble(vcon, data, len);
            break;
        case kVconDataCommand:
            do_remote_playback(vcon, static_cast<const uint8_t*>(data), len);
            break;
        case kVconDataNone:
            break;
    }
}

}  // namespace

int PdVconRecordsForTest() {
    return g_records.load();
}

SoupVcon* VconAcquire(SoupSession* session, uint32_t id) {
    std::lock_guard<std::mutex> guard(session->VconLock);
    SoupVcon* vcon = ListedVcon(session, id);
    if (vcon != nullptr) {
        vcon->refs.fetch_add(1);
    }
    return vcon;
}

void VconRelease(SoupVcon* vcon) {
    if (vcon != nullptr && vcon->refs.fetch_sub(1) == 1) {
        FreeVcon(vcon);
    }
}

bool VconRemove(SoupVcon* vcon) {
    SoupSession* session = vcon->session;
    bool listed = false;
    {
        std::lock_guard<std::mutex> guard(session->VconLock);
        // Only this record: after its removal the id may name a new one.
        if (ListedVcon(session, vcon->id) == vcon) {
            listed = LListDel(session->VconList, &vcon->id, sizeof(vcon->id));
        }
    }
    if (listed) {
        VconRelease(vcon);
    }
    return listed;
}

void VconListFree(SoupSession* session) {
    if (session->VconList == nullptr) {
        return;
    }
    for (;;) {
        SoupVcon* vcon = nullptr;
        {
            std::lock_guard<std::mutex> guard(session->VconLock);
            void* value = LListAt(session->VconList, 0);
            if (value == nullptr) {
                break;
            }
            std::memcpy(&vcon, value, sizeof(vcon));
            LListDel(session->VconList, &vcon->id, sizeof(vcon->id));
        }
        VconRelease(vcon);
    }
}

int vcon_create(SoupSession* session, int32_t id, const char* app_name, const VconApp* service) {
    if (session->Authed.load() == 0) {
        PD_LOGE("vcon create refused: not login");
        return -1;
    }
    if ((app_name == nullptr || app_name[0] == '\0') && service == nullptr) {
        PD_LOGE("vcon_create err: invalid  appName/serviceinfo!!!");
        return -1;
    }
    auto key = static_cast<uint32_t>(id);
    SoupVcon* vcon = PdNew<SoupVcon>();
    if (vcon == nullptr) {
        PD_LOGE("add vcons failed,id[%u]", key);
        return -1;
    }
    g_records.fetch_add(1);
    vcon->id = key;
    vcon->session = session;
    std::snprintf(vcon->app_name, sizeof(vcon->app_name), "%s",
                  app_name != nullptr ? app_name : "");
    if (service != nullptr) {
        vcon->has_service = true;
        vcon->service = *service;
    }
    SoupVcon* idle = nullptr;  // a destroyed vcon whose place this one takes
    std::unique_lock<std::mutex> guard(session->VconLock);
    SoupVcon* existing = ListedVcon(session, key);
    if (existing != nullptr && existing->destroyed.load() != 0 && existing->worker.load() != 0 &&
        existing->opened.load() == 0) {
        // Destroyed while its thread still runs: that thread, on its way
        // out, would take the record (and the id with it) out of the list.
        // The id goes to the new vcon now; the thread keeps its own
        // reference and finds its record no longer listed. (Only the
        // receive path, which runs this, sets the opened flag: a closed
        // vcon stays closed and its thread ends.)
        LListDel(session->VconList, &key, sizeof(key));
        idle = existing;
        existing = nullptr;
        PD_LOGT("vcon[%u] destroyed and still ending: its id goes to a new vcon", key);
    }
    if (existing != nullptr) {
        PD_LOGE("already exist a vcon use vcon[%u]", key);
        if (existing->destroyed.exchange(0) != 0 && existing->worker.load() == 0 &&
            existing->sock.load() < 0) {
            // Its tunnel failed to open: made again, it tries once more.
            existing->tunnel_tried.store(0);
        }
        guard.unlock();
        FreeVcon(vcon);
        return 0;
    }
    int32_t open = LListSize(session->VconList);
    if (open >= kVconMaxPerSession) {
        idle = TakeIdle(session);
        if (idle == nullptr) {
            PD_LOGE("vcon create refused: %d vcons open", open);
            guard.unlock();
            FreeVcon(vcon);
            return -1;
        }
        PD_LOGT("vcon[%u] destroyed and idle: its place goes to vcon[%u]", idle->id, key);
    }
    PD_LOGI("\"%s\" create vcon[%u] over p2p!", vcon->app_name, key);
    bool added = LListAdd(session->VconList, &key, sizeof(key), &vcon, sizeof(vcon));
    bool found = added && ListedVcon(session, key) == vcon;
    guard.unlock();
    VconRelease(idle);  // the list's reference of the vcon that gave its place
    if (!added) {
        PD_LOGE("add vcons failed,id[%u]", key);
        FreeVcon(vcon);
        return -1;
    }
    if (!found) {
        PD_LOGE("pick up vcon from llist failed");
        return -1;
    }
    return 0;
}

int VconDestroy(SoupSession* session, int32_t id) {
    auto key = static_cast<uint32_t>(id);
    SoupVcon* vcon = VconAcquire(session, key);
    if (vcon == nullptr) {
        PD_LOGI("vcon[%u] destroyed already!", key);
        return 0;
    }
    vcon->opened.store(0);
    vcon->destroyed.store(1);
    PD_LOGI("\"%s\" destory vcon[%u] over p2p ", vcon->app_name, key);
    VconRelease(vcon);
    return 0;
}

int DoRemoteSetup(SoupSession* session, int32_t id, const void* payload, int32_t len) {
    SoupVcon* vcon = VconAcquire(session, static_cast<uint32_t>(id));
    if (vcon == nullptr) {
        return -1;
    }
    if (payload == nullptr || len < 0) {
        payload = "";
        len = 0;
    }
    if (std::strncmp(vcon->app_name, "spook", 5) == 0) {
        vcon_relay_data(vcon, payload, len);
    } else if (std::strncmp(vcon->app_name, "RemoteSetup", 11) == 0) {
        do_remote_setup_relay(vcon, payload, len);
    }
    VconRelease(vcon);
    return 0;
}

size_t fill_soup_vcon_hdr(const SoupVcon* vcon, char* payload, size_t len, size_t room) {
    char header[128];
    int n =
        std::snprintf(header, sizeof(header),
                      "<SOUP version=\"1.1\"><vcon cmd=\"data\" id=\"%d\" length=\"%lu\"/></SOUP>",
                      static_cast<int32_t>(vcon->id), static_cast<unsigned long>(len));
    size_t with_nul = static_cast<size_t>(n) + 1;
    if (n < 0 || with_nul >= room) {
        PD_LOGE("fill_soup_vcon_hdr: hdrLen to small:%lu", static_cast<unsigned long>(with_nul));
        return 0;
    }
    std::memcpy(payload - with_nul, header, with_nul);
    return with_nul;
}

void VconSetChannels(SoupVcon* vcon, const uint8_t* list, int32_t count) {
    if (count < 0) {
        count = 0;
    }
    if (count > kVconMaxChannels) {
        count = kVconMaxChannels;
    }
    std::lock_guard<std::mutex> guard(vcon->params_lock);
    std::memcpy(vcon->chn_list, list, static_cast<size_t>(count));
    vcon->chn_count = count;
}

VconStart VconStartWorker(SoupVcon* vcon, void* (*body)(void*), const char* what, int* error) {
    *error = 0;
    SoupSession* session = vcon->session;
    // One worker per listed vcon at most, and the workers of destroyed
    // vcons that gave their id to a new one are still counted until they
    // end: a peer cannot pile up threads by destroying and creating again.
    if (session->Workers.load() >= kVconMaxPerSession) {
        *error = EAGAIN;
        return kVconStartFailed;
    }
    session->VconJoin.Reap();
    if (!session->VconJoin.Reserve()) {
        *error = ENOMEM;
        return kVconStartFailed;
    }
    // Raised before the thread exists: a session that ends right now must
    // wait for it, and the record must outlive it.
    session->Workers.fetch_add(1);
    vcon->refs.fetch_add(1);
    vcon->worker.store(1);
    auto undo = [&](int why) {
        *error = why;
        vcon->worker.store(0);
        vcon->refs.fetch_sub(1);  // the list still holds one
        session->Workers.fetch_sub(1);
    };
    if (int refused = PdSessionWorkerHookResult(what); refused != 0) {
        undo(refused);
        return kVconStartFailed;
    }
    pthread_attr_t attr;
    int result = pthread_attr_init(&attr);
    if (result != 0) {
        undo(result);
        return kVconAttrFailed;
    }
    pthread_attr_setstacksize(&attr, kSessionWorkerStack);
    pthread_t thread;
    result = pthread_create(&thread, &attr, body, vcon);
    pthread_attr_destroy(&attr);
    if (result != 0) {
        undo(result);
        return kVconStartFailed;
    }
    session->VconJoin.Add(thread);
    return kVconStarted;
}

void VconWorkerEnd(SoupVcon* vcon, bool remove) {
    SoupSession* session = vcon->session;
    if (remove) {
        VconRemove(vcon);
    } else {
        vcon->worker.store(0);
    }
    VconRelease(vcon);
    session->Workers.fetch_sub(1);
}
