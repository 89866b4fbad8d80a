// reportdesk/designer.h - the designer window.
//
// One label template open for editing: a tool row (open, save, save as,
// undo, redo, add text / barcode / QR / line / rectangle / picture,
// delete, page settings, zoom, object outlines), the property panel on the
// left and the canvas (reportdesk/canvas.h) on the right. The window is
// resizable; the canvas takes the room.
//
// Promises:
//  (1) The canvas shows the engine's rendering of the template as it is
//      now, with the preview values of SN and Model; every edit - canvas,
//      panel, tool row, page settings, undo, redo - shows at once.
//  (2) Save (the button or Ctrl+S) first applies what the panel holds,
//      then writes the template in place atomically; Save as and Open go
//      through the window layer's file choosers. A failed save says why
//      and leaves the window as it was.
//  (3) Closing the window, or opening another template, with unsaved
//      changes asks kSaveQuestion (Yes: save, and stay when the save fails;
//      No: discard; Cancel: stay). An invalid template chosen with Open is
//      refused with its cause and the open one stays.
//  (4) Escape leaves placing mode or clears the selection; it never closes
//      the designer. Enter applies the panel. Ctrl+Z and Ctrl+Y undo and
//      redo unless the focus is in a text field.
// GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pl/ui/dialog.h"
#include "reportdesk/canvas.h"
#include "reportdesk/designdocument.h"

namespace reportdesk {

class PropertyPanel;

class DesignerDlg : public pl::ui::Dialog, private CanvasHost {
  public:
    static constexpr const char* kSaveQuestion = "标签模板已修改，是否保存？";
    // The zoom steps of the zoom list (1.0 = 100 %).
    static constexpr double kZooms[] = {0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0};

    explicit DesignerDlg(std::unique_ptr<DesignDocument> document, pl::ui::Wnd* owner = nullptr);
    ~DesignerDlg() override;

    DesignDocument& document() { return *doc_; }
    int selection() const { return selected_; }
    int page() const { return page_; }
    LabelCanvas& canvas() { return canvas_; }

    bool PreTranslateMessage(pl::ui::Msg& msg) override;

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnClose() override;
    void OnSize(pl::UINT type, int cx, int cy) override;

  private:
    // CanvasHost.
    DesignDocument& Document() override { return *doc_; }
    int CurrentPage() const override { return page_; }
    int Selection() const override { return selected_; }
    void Select(int object) override;
    void CanvasWillEdit() override;
    void CanvasEdited(int select) override;
    void ZoomStep(int direction) override;

    void MapCommands();
    // Shows everything anew after the document changed.
    void Refresh();
    void RefreshLists();
    void RefreshTitle();
    void SetStatus(const std::string& text);
    bool ApplyPanel(bool quiet);
    bool Save();
    void SaveAs();
    void OpenFile();
    bool ConfirmDiscard();
    void Place(report::ObjectKind kind);
    void PlacePicture();
    void DeleteSelection();
    void UndoRedo(bool undo);
    void PageSetup();
    void SetZoomIndex(int index);
    void FitZoom();
    void Reselect();

    std::unique_ptr<DesignDocument> doc_;
    std::unique_ptr<PropertyPanel> panel_;
    LabelCanvas canvas_;
    int page_ = 0;
    int selected_ = -1;
    std::string selectedName_;      // finds the selection again after undo and redo
    std::vector<int> objectItems_;  // the object list's entries as object numbers
    std::string note_;              // CP936: a message for the next status line
    int zoomIndex_ = 2;
    pl::RECT canvasRect0_{};  // the canvas in the template's layout
    pl::SIZE client0_{};      // the client size it was laid out for
};

}  // namespace reportdesk
