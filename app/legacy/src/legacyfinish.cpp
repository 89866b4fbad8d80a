// The finish of the main window's camera (see legacy/legacyflow.h): for now
// the result box, the result state and the buttons; the records of a
// finished camera join here.
#include "legacy/legacyflow.h"

bool LegacyFlow::FinishFailed() {
    Session().m_nLastResult = 1;
    SetResult("检测失败", 1);
    EnableRunButtons(true, true);
    NoteFinish(false);
    return true;
}

bool LegacyFlow::FinishPassed() {
    SetResult("检测合格", 2);
    EnableRunButtons(true, true);
    NoteFinish(true);
    return true;
}

void LegacyFlow::NoteFinish(bool passed) {
    pl::Lock<pl::CriticalSection> lock(m_finishLock);
    m_finishes.push_back(passed);
}

std::vector<bool> LegacyFlow::Finishes() const {
    pl::Lock<pl::CriticalSection> lock(m_finishLock);
    return m_finishes;
}
