// custom/lensswitch.h - the picture of a dual-lens camera switched to its
// other lens, one worker thread per session.
//
// CutDevCamera: 0 switched (`lens` is the lens now shown, 1 or 2); else the
// HTTP status of the failing request, or -1 (no dual-lens capability, no
// current lens, or the switch refused). Every failure is shown and logged.
// SwitchLensTask: the body of the thread; reports through the session.
// StartSwitchLensTask: 1 the thread started, 0 it could not be created
// ("创建切换镜头任务失败" in the failed list). The thread reads only the
// session's connected flag; the session waits for it before it goes away.
#pragma once

class CDevTestSession;

namespace custom {

int CutDevCamera(CDevTestSession& s, int& lens);
void SwitchLensTask(CDevTestSession& s);
int StartSwitchLensTask(CDevTestSession& s);

namespace test {
// Lens-switch threads started and not yet ended (process-wide).
int RunningLensThreads();
}  // namespace test

}  // namespace custom
