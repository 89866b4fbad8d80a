// CParaSetup: the default bodies of the hook points that later parts fill.
// Without them the window stays usable: no sub-window opens (a log line
// says which).
#include <memory>

#include "common/logfile.h"
#include "production/ui/delrepeatid.h"
#include "production/ui/testdataexport.h"
#include "settings/ui/parasetup.h"

std::unique_ptr<pl::ui::Dialog> CParaSetup::CreateDelRepeatId() {
    return std::make_unique<CDelRepeatId>(this);
}

void CParaSetup::OpenTestDataExport() {
    CTestDataExport dlg(this);
    dlg.DoModal();
}
