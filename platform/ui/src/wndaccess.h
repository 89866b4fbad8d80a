// Internal: what the layer's own code may touch inside a Wnd.
#pragma once

#include "pl/ui/wnd.h"

namespace pl::ui {

struct WndAccess {
    static Hwnd Handle(const Wnd& w) { return w.hwnd_; }
    static void SetHandle(Wnd& w, Hwnd h) { w.hwnd_ = h; }
};

}  // namespace pl::ui
