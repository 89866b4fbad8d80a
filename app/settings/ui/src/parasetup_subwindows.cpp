// CParaSetup: the openers of the customisation windows. Each runs its
// window modally, owned by the settings window; the windows post their
// closing notices to this window's handle.
#include "settings/ui/advancedoemparam.h"
#include "settings/ui/capabilitiesset.h"
#include "settings/ui/customvoicedlg.h"
#include "settings/ui/parasetup.h"

void CParaSetup::OpenCapabilitiesWindow() {
    CCapabilitiesSet dlg(this);
    dlg.DoModal();  // Cancel leaves "能力集定制" ticked: the window posts nothing
}

void CParaSetup::OpenCustomVoiceWindow() {
    CustomVoiceDlg dlg(this);
    dlg.DoModal();  // Cancel posts WM_VOICE_DLG_CLOSED, which unticks "提示音定制"
}

void CParaSetup::OpenAdvancedOemWindow() {
    CAdvancedOEMParam dlg(this);
    dlg.DoModal();  // Cancel posts WM_OEM_PARAM_CLOSED, which unticks "高级参数设置"
}
