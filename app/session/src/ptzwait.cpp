// The pan/tilt wait thread's body (see session/ptzwait.h).
#include "session/ptzwait.h"

// Shows overlay texts and issues the pan/tilt request chosen by mode. Modes 0 and 1 call setDone
// after the closing text; mode 2 only shows a waiting text and leaves setDone uncalled, and other
// modes do nothing.
void RunPtzWait(int mode, IPtzRequests& ptz, IPreviewCell& cell, const std::string& ip,
                const std::string& port, const std::function<void()>& setDone) {
    switch (mode) {
        case 0:
            cell.AddOverlayResult("云台自检测试中……", 2);
            ptz.PtzSelfCheck(ip, port);
            cell.AddOverlayResult("云台测试结束……", 2);
            setDone();
            return;
        case 1:
            cell.AddOverlayResult("云台快速测试中……", 2);
            ptz.PtzDirectionTest(cell, ip, port);
            cell.AddOverlayResult("云台测试结束……", 2);
            setDone();
            return;
        case 2:
            cell.AddOverlayResult("等待触发云台测试……", 2);
            return;
        default:
            return;
    }
}
