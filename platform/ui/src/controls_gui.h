// Internal: making the widgets of a template's controls and wiring their
// signals to window messages (GUI thread only).
//
// Only the signals with Windows' triggers are used: clicked (never toggled)
// for BN_CLICKED, activated (never currentIndexChanged, which SetCurSel also
// raises) for CBN_SELCHANGE, textChanged (programmatic too) for EN_CHANGE,
// itemChanged filtered through a shadow of the check states for
// LVN_ITEMCHANGED.
#pragma once

#include <QFont>
#include <QTableWidget>
#include <QWidget>
#include <vector>

#include "pl/ui/msg.h"
#include "pl/ui/templates.h"

namespace pl::ui::detail {

// The widget of one control, made as a child of `parent` and registered as
// `ctrl`; notifications go to `dialog`.
QWidget* CreateControlWidget(const CtlSpec& spec, QWidget* parent, Hwnd dialog, Hwnd ctrl,
                             const QFont& font);

// The list view's widget: keeps the check state of each row, so itemChanged
// (which fires for text changes too) becomes LVN_ITEMCHANGED only when a
// check state changed, with the old and the new state.
class ListWidget : public QTableWidget {
  public:
    explicit ListWidget(QWidget* parent);
    std::vector<bool> shadow;
    DWORD exStyle = 0;
    Hwnd dialog = Hwnd::Null;
    Hwnd self = Hwnd::Null;
    int id = 0;
    void OnItemChanged(QTableWidgetItem* item);
};

}  // namespace pl::ui::detail
