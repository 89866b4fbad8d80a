// window/recordwindows.h - the record windows that the operator panel opens.
//
// Three modal windows of the production records: the test-record query and
// export, the identity-ownership export and the identity-ownership upload
// query. The panel calls these openers on the GUI thread; each runs its
// window modally over `owner` and returns the dialog's result. The record
// dialogs install their openers at start-up; until then the openers are the
// "unavailable" ones, which show nothing, log one line and return IDCANCEL.
// Tests install a recording fake (qvtest/recordwindows_fake.h).
#pragma once

#include "pl/win.h"

namespace pl::ui {
class Wnd;
}

class IRecordWindows {
  public:
    virtual ~IRecordWindows() = default;
    virtual pl::INT_PTR OpenTestDataExport(pl::ui::Wnd* owner) = 0;       // CTestDataExport
    virtual pl::INT_PTR OpenIdBelongDataExport(pl::ui::Wnd* owner) = 0;   // CIDBelongDataExport
    virtual pl::INT_PTR OpenQueryIdBelongUpload(pl::ui::Wnd* owner) = 0;  // CQueryIDBelongUpload
};

// The installed openers (never null).
IRecordWindows& GetRecordWindows();
// Installs `openers` (nullptr: the unavailable ones) and returns the previous
// ones; once at start-up, before the panel exists, or in a test.
IRecordWindows* SetRecordWindows(IRecordWindows* openers);
