// The settings step (see startup/quorvexapp.h): the real settings window.
#include "settings/ui/parasetup.h"
#include "startup/quorvexapp.h"

pl::INT_PTR RunSettingsWindow() {
    CParaSetup dlg(nullptr);
    return dlg.DoModal();
}
