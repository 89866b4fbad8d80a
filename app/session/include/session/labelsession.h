// session/labelsession.h - the label printing and the wireless-MAC burn of
// qvproduction (production/labelprint.h, production/wmacburn.h) run on a
// real session: the bodies of the production provider's PrintLabel,
// PrintLabelForSn and BurnSeparateWmac.
//
// Each builds the session's adapter with the label values (chip device ID,
// 4G identities, ODM link, burned identity, camera address, batch), runs
// the operation on the session's thread and writes back what it changed:
// the label ID, the 4G identities a re-read replaced, the extended ID and,
// after a verified burn, the wireless MAC. The brand-serial dialog is the
// session's prompt (ShowBrandSerialEntry); the 4G module read is the
// session's own Read4GModuleInfo.
#pragma once

#include <string>

#include "session/productionprovider.h"

PrintResult PrintSessionLabel(CDevTestSession& s, const std::string& serial, int mode);
PrintResult PrintSessionLabelForSn(CDevTestSession& s, const std::string& serial, int mode);
bool BurnSessionWmac(CDevTestSession& s, std::string& mac, std::string& failure);
