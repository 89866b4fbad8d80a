// Internal: the Qt widgets behind windows and controls (GUI thread only).
//
// Qt events become window messages here (see registry.h's DeliverFromGui):
// close -> WM_CLOSE (Qt's close refused), resize -> WM_SIZE, the dialog keys
// Escape and Enter -> WM_COMMAND, drops -> WM_DROPFILES, mouse input of
// custom windows -> WM_*BUTTON*, paint -> OnPaint through WM_PAINT for
// GUI-owned windows. Signals of controls are wired in controls_gui.cpp.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QWidget>
#include <optional>

#include "pl/ui/msg.h"
#include "pl/ui/paint.h"
#include "pl/ui/templates.h"

namespace pl::ui::detail {

// Behaviour shared by dialog and custom-window widgets.
class WindowEvents {
  public:
    explicit WindowEvents(QWidget* self) : self_(self) {}
    Hwnd Handle() const;
    void Resize();
    void Close(QCloseEvent* e);
    bool Paint(QPaintEvent* e);  // true when a GUI-owned OnPaint ran
    void Mouse(QMouseEvent* e, UINT message);
    void Wheel(QWheelEvent* e);
    void Drop(QDropEvent* e);
    void DragEnter(QDragEnterEvent* e);

  private:
    QWidget* self_;
};

class DialogWidget : public QDialog {
  public:
    DialogWidget();
    int defId = 0;

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void changeEvent(QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    // Qt's own ends of a QDialog never apply: the window layer decides.
    void reject() override {}
    void accept() override {}
    void done(int) override {}

  private:
    WindowEvents ev_{this};
};

// Enter in a dialog: clicks the focused push button, else the default id
// (IDOK when none) unless that button is disabled.
void DialogEnter(QWidget* dialog);

class CustomWidget : public QWidget {
  public:
    CustomWidget();

  protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void changeEvent(QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

  private:
    WindowEvents ev_{this};
};

// A static text or picture with its own colours and font.
class StaticWidget : public QLabel {
  public:
    StaticWidget(bool notify, QWidget* parent);
    void SetTextColor(QColor c);
    void SetBackColor(std::optional<QColor> c);
    void SetDisabledBackColor(std::optional<QColor> c);
    void SetOwnFont(std::optional<FontSpecPx> font, const QFont& fallback);
    const std::optional<FontSpecPx>& OwnFont() const { return ownFont_; }
    bool transparent = false;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

  private:
    void AskCtlColor();
    bool notify_;
    std::optional<QColor> text_;
    std::optional<QColor> back_;
    std::optional<QColor> disabledBack_;
    std::optional<FontSpecPx> ownFont_;
    bool asking_ = false;
};

class ComboWidget : public QComboBox {
  public:
    explicit ComboWidget(QWidget* parent) : QComboBox(parent) {}
    void showPopup() override;
};

// Qt's key code as a Windows virtual key (0 when there is none).
UINT VirtualKey(int qtKey, const QString& text);
// Qt's modifiers and buttons as MK_* flags (Alt as kAltMod).
UINT KeyFlags(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons);

}  // namespace pl::ui::detail
