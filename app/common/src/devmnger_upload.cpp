// The device manager's identity-ownership upload thread (see
// common/devmnger.h): sends the rows of "Recode_IDBelong.db" one at a time
// to the installer-tool platform through the installed uploader and writes
// each outcome back into its row, so rows survive a lost network.
#include <cstdlib>

#include "common/devmnger.h"
#include "common/logfile.h"
#include "devmnger_shared.h"
#include "pl/codepage.h"
#include "pl/str.h"
#include "pl/thread.h"
#include "production/idbelongstore.h"

namespace {

constexpr pl::DWORD kRetryPauseMs = 3000;  // no row, or a row not finished
constexpr pl::DWORD kUploadPassPauseMs = 50;
constexpr int kUploadExtraPauseEvery = 100;  // the 101st pass pauses 100 ms more
constexpr pl::DWORD kUploadExtraPauseMs = 100;

std::string CountText(bool read, int count) {
    return read ? std::to_string(count) : std::string("--");
}

}  // namespace

void CDevMnger::SetIdBelongUploader(IIdBelongUploader* uploader) {
    m_pUploader.store(uploader);
    TryStartUpload();
}

void CDevMnger::StartIdBelongUpload() {
    m_upload->stop.store(false);
    m_bUploadRequested.store(true);
    if (m_pUploader.load() == nullptr) {
        WriteLog("ID归属上传未配置，不启动ID归属实时上传线程");
        return;
    }
    TryStartUpload();
}

void CDevMnger::TryStartUpload() {
    if (!m_bUploadRequested.load() || m_pUploader.load() == nullptr || m_upload->stop.load()) {
        return;
    }
    if (m_bUploadStarted.exchange(true)) {
        return;
    }
    std::shared_ptr<UploadShared> shared = m_upload;
    shared->ended.Reset();
    if (!pl::StartWorker("IdBelongUpload", [this, shared] { UploadIdBelongThread(shared); })) {
        WriteLog("创建ID归属实时上传线程失败");
        shared->ended.Set();
        m_bUploadStarted.store(false);
    }
}

bool CDevMnger::IsUploadEnded() const {
    return m_upload->ended.IsSet();
}

bool CDevMnger::WaitUploadEnded(pl::DWORD ms) {
    return m_upload->ended.Wait(ms) == pl::WAIT_OBJECT_0;
}

// Runs until the stop flag is set. Waits only on the wake event (its
// pauses: 3 s after a pass without progress, 50 ms per pass), which the
// stop sets, so a stop ends any pause at once. Touches the ownership store,
// the uploader and, under the slot lock, the panel; ends by signalling
// `shared->ended`, after which it touches nothing.
void CDevMnger::UploadIdBelongThread(const std::shared_ptr<UploadShared>& shared) {
    std::string lastId = "0";
    int passes = 0;
    const auto pause = [&shared](pl::DWORD ms) { shared->wake.Wait(ms); };
    while (!shared->stop.load()) {
        if (++passes > kUploadExtraPauseEvery) {
            pause(kUploadExtraPauseMs);
            passes = 0;
        }
        SIDBelongRecord row;
        if (!QueryNextIdBelong(row, lastId)) {
            if (shared->stop.load()) {
                break;
            }
            pause(kRetryPauseMs);
            if (shared->stop.load()) {
                break;
            }
        } else {
            bool uploaded = false;
            std::string message;
            const bool finished = UploadIdBelong(row, uploaded, message);
            const bool stored =
                finished && UpdateIdBelongState(
                                row, uploaded, pl::cp::Convert(message, pl::cp::ACP, pl::cp::UTF8));
            if (stored) {
                lastId = row.Id;
            } else {
                WriteLogPair("实时上传ID归属失败，上传失败 或 更新到数据库 失败，等待重试",
                             message);
                if (shared->stop.load()) {
                    break;
                }
                pause(kRetryPauseMs);
                if (shared->stop.load()) {
                    break;
                }
            }
        }
        int notUploaded = 0, failed = 0, today = 0;
        const bool readNotUploaded = CountUnuploaded(notUploaded);
        const bool readFailed = CountByState(failed);
        const bool readToday = CountTodayByState(today);
        ShowUploadCounts(CountText(readNotUploaded, notUploaded), CountText(readFailed, failed),
                         CountText(readToday, today));
        pause(kUploadPassPauseMs);
    }
    // The last line goes out before the signal: whoever waits for it may
    // tear the log folder down next.
    WriteLogPairText("退出工具", "已结束ID归属实时上传线程");
    shared->ended.Set();
}

void CDevMnger::ShowUploadCounts(const std::string& notUploaded, const std::string& failed,
                                 const std::string& uploadedToday) {
    // Under the slot lock, as SetDeviceText: a panel that detached is never
    // called afterwards.
    pl::Lock<pl::Mutex> lock(m_slotLock);
    if (m_upload->stop.load()) {
        return;
    }
    if (IOperatorPanel* panel = Panel()) {
        panel->SetUploadCounts(notUploaded, failed, uploadedToday);
    }
}

bool CDevMnger::UploadIdBelong(const SIDBelongRecord& row, bool& uploaded, std::string& message) {
    uploaded = false;
    message.clear();
    IdBelongUploadItem item;
    std::string error;
    const int made = MakeIdBelongUploadItem(row, item, error);
    if (made == kIdBelongItemIncomplete) {
        message = error;
        return true;  // stored as "fail", not tried again in this run
    }
    if (made != kIdBelongItemOk) {
        // No check code (the salt is missing): nothing is sent; the row
        // waits and is tried again like a failed request.
        message = "设备ID归属校验码无法生成：" + error;
        return false;
    }
    WriteLog("实时上传 设备ID归属 (型号加密)：" + item.item);
    WriteLog("实时上传 设备ID归属：" + item.plain);
    int code = -1;
    IIdBelongUploader* uploader = m_pUploader.load();
    if (uploader != nullptr) {
        uploaded = uploader->UploadIdBelongData(item.text, message, code);
    }
    WriteLogPair(
        "实时上传 设备ID归属",
        pl::str::Format("数据：%s, 上传结果：%s，是否需要重试：%s，错误码：%d", item.plain.c_str(),
                        uploaded ? "上传成功" : "上传失败", code == -3 ? "是" : "否", code));
    return uploaded || code == -3;
}

// --- forwarders to the ownership store
// ------------------------------------------------------------

bool CDevMnger::QueryNextIdBelong(SIDBelongRecord& row, const std::string& lastId) {
    return ::QueryNextIdBelong(std::atoi(lastId.c_str()), row);
}

bool CDevMnger::UpdateIdBelongState(const SIDBelongRecord& row, bool uploaded,
                                    const std::string& message) {
    return ::UpdateIdBelongState(row.Id, uploaded ? "success" : "fail", message);
}

bool CDevMnger::CountUnuploaded(int& count) {
    return ::CountUnuploaded(count);
}
bool CDevMnger::CountByState(int& count) {
    return ::CountByState(count);
}
bool CDevMnger::CountTodayByState(int& count) {
    return ::CountTodayByState(count);
}
bool CDevMnger::CountTodayByState2(int& count) {
    return ::CountTodayByState2(count);
}
