// Keeping and re-sending failed uploads (see production/uploadretry.h).
#include "production/uploadretry.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <vector>

#include "common/icmpping.h"
#include "common/logfile.h"
#include "pl/sync.h"
#include "pl/time.h"
#include "production/factory.h"
#include "production/productionsession.h"
#include "production/uploadflight.h"
#include "production/uploadstore.h"

namespace {

constexpr pl::DWORD kEchoTimeoutMs = 500;
constexpr int kPauseSeconds = 60 * 60;

}  // namespace

bool SaveFailedUpload(ProductionSession& s, const std::string& serial, const std::string& path) {
    UploadStore* store = s.upload.store;
    if (store == nullptr) {
        return false;
    }
    pl::Lock<pl::Mutex> lock(UploadStoreLock());
    if (store->CountFailed(serial) != 0) {
        if (store->UpdateFailed(serial, path) == 0) {
            WriteLog("修改上传失败数据错误！");
            return false;
        }
        return true;
    }
    // Anything but a done insert (an empty serial, a failed statement) loses
    // the request: say so.
    if (store->InsertFailed(serial, path) != 4) {
        s.ShowStatus("插入数据库失败！");
        WriteLog("插入上传失败数据错误！");
        return false;
    }
    return true;
}

std::string ResolveServerAddress(std::string_view host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string name(host);
    if (name.empty() || ::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0) {
        return {};
    }
    std::string last;
    for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) {
            last = text;
        }
    }
    ::freeaddrinfo(list);
    return last;
}

std::string FactoryServerHostName() {
    std::string host, problem;
    uint16_t port = 80;
    return FactoryServerEndpoint(host, port, problem) ? host : std::string();
}

int RunRetryPass(ProductionSession& s, CIcmpPing& ping, const std::string& address) {
    if (address.empty() || ping.Ping(address.c_str(), kEchoTimeoutMs) != 1) {
        WriteLog("Ping服务器失败");
        return -1;
    }
    UploadStore* store = s.upload.store;
    if (store == nullptr) {
        return -2;
    }
    // The lock is held over the pass: the session's record step waits for it,
    // so a request is never sent by a pass and a first send at once.
    pl::Lock<pl::Mutex> lock(UploadStoreLock());
    if (!store->OpenDb(1)) {
        return -2;
    }
    int accepted = 0;
    int result = 0;
    if (store->ListFailed() != 0) {
        std::vector<std::string> serials, paths;
        if (store->LoadFailed(serials, paths) == 0) {
            WriteLog("获取数据库数据失败！！！");
            result = -2;
        } else {
            for (size_t i = 0; i < serials.size(); ++i) {
                if (IsUploadInFlight(serials[i])) {
                    continue;
                }
                std::string reply;
                const int status = ServerGet(s, paths[i], reply);
                RunUploadStepHook(UploadStep::ReplyArrived, serials[i]);
                if (status != 200) {
                    WriteLogPairText("重新上传数据失败，SN ： ", serials[i].c_str());
                    continue;
                }
                // Commit each removal at once: a kill later in the pass must
                // not bring back a request the server already took.
                // This request's row only: a second row of the serial
                // holding another request goes out on its own.
                const bool removed = store->DeleteFailedRequest(serials[i], paths[i]) == 4;
                const bool committed = store->CloseDb(1);
                if (removed && committed) {
                    ++accepted;
                    RunUploadStepHook(UploadStep::RemovalCommitted, serials[i]);
                }
                if (!store->OpenDb(1)) {
                    return -2;
                }
            }
        }
    }
    store->CloseDb(1);
    return result < 0 ? result : accepted;
}

int RetryFailedUploads(ProductionSession& s, std::shared_ptr<IEchoSender> sender) {
    // Waits on the ping, the server and the clock; stops when
    // s.upload.retryRunning reads 0 (within a second during a pause);
    // touches the store only under UploadStoreLock().
    s.upload.retryEnded = 0;
    std::string address = ResolveServerAddress(FactoryServerHostName());
    auto ping = sender != nullptr ? std::make_unique<CIcmpPing>(std::move(sender))
                                  : std::make_unique<CIcmpPing>();
    while (s.upload.retryRunning.load() != 0) {
        // A name that did not resolve yet (no network at the start) is
        // looked up again before each pass; a pass without an address counts
        // as a failed ping.
        if (address.empty()) {
            address = ResolveServerAddress(FactoryServerHostName());
        }
        RunRetryPass(s, *ping, address);
        for (int second = 0; second < kPauseSeconds && s.upload.retryRunning.load() != 0;
             ++second) {
            pl::Sleep(1000);
        }
    }
    s.upload.retryEnded = 1;
    return 0;
}
