// The device manager's work for every ticked window (operator panel
// buttons: pan/tilt checks, factory reset, lens switch) and the fixed
// re-addressing of a window's camera (see common/devmnger.h).
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "common/devmnger.h"
#include "common/logfile.h"
#include "common/modifychildip.h"
#include "pl/str.h"
#include "pl/sync.h"
#include "pl/thread.h"

namespace {

// Turns one operator action into work on windows 0 to 3. The pan/tilt entry points share
// StartPtzThreads, which picks the ticked windows whose test is running, gives each its own thread
// and resumes the threads together; direction commands then go through RunDirection and a
// per-window chain of events. Factory reset and lens switch only forward to the cell, and
// re-addressing runs in the caller's thread and changes the record only on success.
struct DirectionStep {
    const char* text;
    bool hasMove;
    PtzMove move;
};

// Commands 0-6 show their text and send one request; 7 ends the test.
void RunDirection(IPtzRequests* ptz, IPreviewCell& cell, int command) {
    static const DirectionStep kSteps[] = {
        {"云台向上...", true, PtzMove::Up},   {"云台向下...", true, PtzMove::Down},
        {"云台向左...", true, PtzMove::Left}, {"云台向右...", true, PtzMove::Right},
        {"云台停止...", false, PtzMove::Up},  {"变倍+...", true, PtzMove::ZoomIn},
        {"变倍-...", true, PtzMove::ZoomOut}, {"云台测试结束...", false, PtzMove::Up},
    };
    if (command < 0 || command > 7) {
        return;
    }
    const DirectionStep& step = kSteps[command];
    // The text is shown and command 7 is handled before the null check, so the overlay and the end
    // of the test work even without a request module.
    cell.AddOverlayResult(step.text, 2);
    if (command == 7) {
        cell.SetPtzTestDone();
        return;
    }
    if (ptz == nullptr) {
        return;
    }
    std::string ip, port;
    cell.GetDeviceAddress(ip, port);
    // Stop carries no move, so the table's PtzMove::Up for commands 4 and 7 is only a filler and
    // must never reach PtzMoveStep; hasMove is not consulted here.
    if (command == 4) {
        ptz->PtzStop(ip, port);
    } else {
        ptz->PtzMoveStep(step.move, ip, port);
    }
}

}  // namespace

void CDevMnger::StartPtzThreads(PtzWork work, int command) {
    // Read once, so the whole batch uses the same pointer even if m_pPtz changes meanwhile; null
    // is allowed and logged at the end.
    IPtzRequests* ptz = m_pPtz.load();
    // All threads are created first, then started in window order.
    std::vector<std::shared_ptr<pl::Thread>> threads;
    for (int i = 0; i < 4; ++i) {
        IPreviewCell* cell = GetCell(i);
        if (cell == nullptr || !IsChannelChecked(i) || !cell->IsTestRunning()) {
            continue;
        }
        std::function<unsigned()> body;
        auto directionDone = std::make_shared<pl::Event>(true, false);
        switch (work) {
            case PtzWork::SelfCheck:
                body = [ptz, cell] {
                    std::string ip, port;
                    cell->GetDeviceAddress(ip, port);
                    if (ptz != nullptr) {
                        ptz->PtzSelfCheck(ip, port);
                    }
                    // Outside the null check: the window's test must end even when no request
                    // could be sent.
                    cell->SetPtzTestDone();
                    return 0u;
                };
                break;
            case PtzWork::FastCheck:
                body = [ptz, cell] {
                    std::string ip, port;
                    cell->GetDeviceAddress(ip, port);
                    if (ptz != nullptr) {
                        ptz->PtzDirectionTest(*cell, ip, port);
                    }
                    cell->SetPtzTestDone();
                    return 0u;
                };
                break;
            case PtzWork::Direction: {
                // A window's direction commands reach its camera in the
                // order of the buttons: a quick click's stop must not
                // overtake its move and leave the head running.
                std::shared_ptr<pl::Event> previous;
                {
                    pl::Lock<pl::Mutex> lock(m_ptzOrderLock);
                    // Swapping under the lock links the commands into a chain. If a move is
                    // followed by a stop, the stop takes the move's event as previous and leaves
                    // its own for the next command. The first command of a window gets null and
                    // does not wait.
                    previous = std::exchange(m_lastDirectionDone[i], directionDone);
                }
                body = [ptz, cell, command, previous, directionDone] {
                    if (previous != nullptr) {
                        previous->Wait();
                    }
                    RunDirection(ptz, *cell, command);
                    // Must be reached for every command, even an ignored one, or the window's next
                    // command would wait forever.
                    directionDone->Set();
                    return 0u;
                };
                break;
            }
        }
        std::shared_ptr<pl::Thread> thread = pl::Thread::Begin(std::move(body), true, "PtzTest");
        if (thread == nullptr) {
            WriteChannelLog(i, "创建云台测试线程失败");
            // No thread will run this command, but its event is already in the chain, so it is
            // signalled here to let the next one through.
            directionDone->Set();
            continue;
        }
        threads.push_back(std::move(thread));
    }
    if (ptz == nullptr && !threads.empty()) {
        WriteLog("云台请求模块未接入，云台测试线程只结束测试状态");
    }
    // Each thread keeps its own reference and ends by itself.
    for (const auto& thread : threads) {
        thread->Resume();
    }
}

const char* CDevMnger::StartPtzSelfCheck() {
    StartPtzThreads(PtzWork::SelfCheck, 0);
    return "云台自检测试完成";
}

const char* CDevMnger::StartPtzFastCheck() {
    StartPtzThreads(PtzWork::FastCheck, 0);
    return "云台快速测试完成";
}

// The command is not range-checked here: RunDirection ignores values outside 0 to 7, though such a
// command still takes its turn in the chain.
const char* CDevMnger::StartPtzDirectionTest(int command) {
    StartPtzThreads(PtzWork::Direction, command);
    return "云台方向测试完成";
}

// Unlike the pan/tilt work, this needs only a tick and a cell, not a running test.
void CDevMnger::StartFactoryResetForChecked() {
    for (int i = 0; i < 4; ++i) {
        IPreviewCell* cell = GetCell(i);
        if (cell != nullptr && IsChannelChecked(i)) {
            cell->StartFactoryResetThread();
        }
    }
}

void CDevMnger::StartLensSwitchForChecked() {
    for (int i = 0; i < 4; ++i) {
        IPreviewCell* cell = GetCell(i);
        if (cell != nullptr && IsChannelChecked(i)) {
            cell->StartSwitchLensTask();
        }
    }
}

int CDevMnger::ReassignDeviceIp(SDevSearchInfo& record, int window) {
    if (window < 0 || window > 3) {
        return -1;
    }
    CModifyChildIpEx& modifier =
        m_deps.modifier != nullptr ? *m_deps.modifier : CModifyChildIpEx::GetInstance();
    unsigned a = 0, b = 0, c = 0;
    std::string newIp;
    if (std::sscanf(modifier.GetLocalIp().c_str(), "%u.%u.%u", &a, &b, &c) == 3) {
        // Keeps the first three numbers of the local address and derives the last from the window:
        // 0 gives 11, 1 gives 22, 2 gives 33 and 3 gives 44, so the four windows never collide. If
        // the local address does not parse, newIp stays empty.
        newIp = pl::str::Format("%u.%u.%u.%d", a, b, c, 11 * window + 11);
    }
    // Copied before the record is overwritten, so the log can name both addresses. strnlen bounds
    // the read in case the text fills the field without a terminator.
    const std::string oldIp(record.szIpAddr, strnlen(record.szIpAddr, sizeof record.szIpAddr));
    const std::string deviceId(record.szDeviceId,
                               strnlen(record.szDeviceId, sizeof record.szDeviceId));
    const std::string mac(record.szMac, strnlen(record.szMac, sizeof record.szMac));
    const std::string port(record.szHttpPort, strnlen(record.szHttpPort, sizeof record.szHttpPort));
    const int rc = modifier.ReassignDeviceIp(newIp, deviceId.c_str(), port.c_str(), false);
    // Only a result of 0 updates the record; on failure it keeps the old address.
    if (rc == 0) {
        CopySearchField(record.szIpAddr, newIp, kSearchTextLimit);
        WriteLog(pl::str::Format("成功修改IP为:%s , 原ip:%s, deviceid:%s, mac:%s", newIp.c_str(),
                                 oldIp.c_str(), deviceId.c_str(), mac.c_str()));
    } else {
        WriteLog(pl::str::Format("修改IP为:%s 失败,nRet:%d, 原ip:%s, deviceid:%s, mac:%s",
                                 newIp.c_str(), rc, oldIp.c_str(), deviceId.c_str(), mac.c_str()));
    }
    return rc;
}
