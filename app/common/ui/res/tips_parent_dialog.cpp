// Dialog template 159: a pop-up without caption and without controls; the
// main window gives it its place.
#include "tips_parent_dialog.h"

namespace commonui::res {

using namespace pl;
using namespace pl::ui;

const DialogTemplate kTipsParentDialog = {
    .id = IDD_PARENT4TIPS,
    .caption = "",
    .cx = 320,
    .cy = 20,
    .font = {"MS Shell Dlg", 9},
    // Sizing border: the main window gives it its size at each layout.
    .style = WS_POPUP | WS_THICKFRAME,
    .controls = {}};

}  // namespace commonui::res
