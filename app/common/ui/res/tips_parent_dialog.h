// Dialog template 159: the parent of the operator tips.
#pragma once

#include "pl/ui/templates.h"

namespace commonui::res {

inline constexpr int IDD_PARENT4TIPS = 159;
extern const pl::ui::DialogTemplate kTipsParentDialog;

}  // namespace commonui::res
