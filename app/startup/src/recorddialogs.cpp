// The record dialogs behind the panel's openers (see startup/recorddialogs.h).
#include "startup/recorddialogs.h"

#include "production/ui/idbelongdataexport.h"
#include "production/ui/queryidbelongupload.h"
#include "production/ui/testdataexport.h"

namespace {

// Connects the operator panel's record-window interface to the real dialogs: each opener builds
// its dialog on the stack, runs it modally over the owner and returns its result.
class RecordDialogs : public IRecordWindows {
  public:
    pl::INT_PTR OpenTestDataExport(pl::ui::Wnd* owner) override {
        CTestDataExport dlg(owner);
        return dlg.DoModal();
    }
    pl::INT_PTR OpenIdBelongDataExport(pl::ui::Wnd* owner) override {
        CIDBelongDataExport dlg(owner);
        return dlg.DoModal();
    }
    pl::INT_PTR OpenQueryIdBelongUpload(pl::ui::Wnd* owner) override {
        CQueryIDBelongUpload dlg(owner);
        return dlg.DoModal();
    }
};

}  // namespace

IRecordWindows& RecordDialogOpeners() {
    // Built on the first call; every caller gets this same object, which holds no state.
    static RecordDialogs openers;
    return openers;
}
