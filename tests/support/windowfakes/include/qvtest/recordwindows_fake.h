// A recording fake of the record-window openers: each call is recorded with
// its owner and answered from `answer` (IDCANCEL unless set). Installed for
// the life of the object. Calls come on the GUI thread.
#pragma once

#include <string>
#include <vector>

#include "window/recordwindows.h"

namespace qvtest {

class FakeRecordWindows : public IRecordWindows {
  public:
    struct Call {
        std::string window;  // "TestDataExport", "IdBelongDataExport", "QueryIdBelongUpload"
        pl::ui::Wnd* owner = nullptr;
    };

    FakeRecordWindows() : previous_(SetRecordWindows(this)) {}
    ~FakeRecordWindows() override { SetRecordWindows(previous_); }
    FakeRecordWindows(const FakeRecordWindows&) = delete;
    FakeRecordWindows& operator=(const FakeRecordWindows&) = delete;

    pl::INT_PTR OpenTestDataExport(pl::ui::Wnd* owner) override {
        return Add("TestDataExport", owner);
    }
    pl::INT_PTR OpenIdBelongDataExport(pl::ui::Wnd* owner) override {
        return Add("IdBelongDataExport", owner);
    }
    pl::INT_PTR OpenQueryIdBelongUpload(pl::ui::Wnd* owner) override {
        return Add("QueryIdBelongUpload", owner);
    }

    std::vector<Call> calls;
    pl::INT_PTR answer = pl::IDCANCEL;

  private:
    pl::INT_PTR Add(const char* window, pl::ui::Wnd* owner) {
        calls.push_back({window, owner});
        return answer;
    }
    IRecordWindows* previous_;
};

}  // namespace qvtest
