// The record-window openers (see window/recordwindows.h).
#include "window/recordwindows.h"

#include <atomic>

#include "common/logfile.h"

namespace {

// Hands out one process-wide set of record-window openers through an atomic pointer.
// SetRecordWindows swaps the set; while none is installed, GetRecordWindows returns a fallback
// object whose openers log that the window is unavailable and return IDCANCEL.
class UnavailableRecordWindows : public IRecordWindows {
  public:
    pl::INT_PTR OpenTestDataExport(pl::ui::Wnd*) override { return Unavailable("测试记录导出"); }
    pl::INT_PTR OpenIdBelongDataExport(pl::ui::Wnd*) override {
        return Unavailable("ID归属数据导出");
    }
    pl::INT_PTR OpenQueryIdBelongUpload(pl::ui::Wnd*) override {
        return Unavailable("ID归属上传查询");
    }

  private:
    static pl::INT_PTR Unavailable(const char* window) {
        WriteLogPair(window, "窗口不可用");
        return pl::IDCANCEL;
    }
};

UnavailableRecordWindows g_unavailable;
std::atomic<IRecordWindows*> g_openers{nullptr};

}  // namespace

IRecordWindows& GetRecordWindows() {
    IRecordWindows* openers = g_openers.load(std::memory_order_acquire);
    return openers != nullptr ? *openers : g_unavailable;
}

// Nothing here deletes an opener set, so it must outlive its use. Passing null brings the fallback
// back.
IRecordWindows* SetRecordWindows(IRecordWindows* openers) {
    IRecordWindows* previous = g_openers.exchange(openers, std::memory_order_acq_rel);
    return previous;
}
