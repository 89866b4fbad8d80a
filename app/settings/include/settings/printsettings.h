// settings/printsettings.h - the label-print fields of CCheckOptions.
//
// LoadPrintSettings refreshes them from [IPCChecParam] of Quorvex.ini (the
// settings window's OK does it when the print switch is ticked): the printer
// model, the device model, the right-hand text, the paper index and the
// thirteen size and position texts, each with its key's default.
#pragma once

#include "settings/checkoptions.h"

namespace cfg {

void LoadPrintSettings(CCheckOptions& options);

}  // namespace cfg
