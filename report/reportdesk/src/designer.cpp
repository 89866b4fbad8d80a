// The designer window (see reportdesk/designer.h).
#include "reportdesk/designer.h"

#include <fstream>
#include <iterator>

#include "desk_res.h"
#include "desktext.h"
#include "panel.h"
#include "pl/path.h"
#include "pl/str.h"
#include "pl/ui/controls.h"
#include "pl/ui/services.h"
#include "report/limits.h"
#include "reportdesk/deskflow.h"
#include "reportdesk/pagesetup.h"

namespace reportdesk {

using namespace pl;
namespace {

using namespace res;
using pl::ui::ComboBox;
using report::ObjectKind;

// Each caption is followed by its pattern, parts are split by "|", and "||" ends the list. A new
// file type must be added as such a pair, or later captions and patterns shift against each other.
constexpr const char* kTemplateFilter = "标签模板 (*.fr3)|*.fr3|所有文件 (*.*)|*.*||";
constexpr const char* kPictureFilter =
    "图片 (*.png;*.jpg;*.jpeg;*.bmp)|*.png;*.jpg;*.jpeg;*.bmp|所有文件 (*.*)|*.*||";
// These fill the zoom list in order, and the list row is used directly as an index into kZooms.
// Keep both arrays the same length and in the same order.
const char* const kZoomNames[] = {"50%", "75%", "100%", "150%", "200%", "300%", "400%"};

// The panel's text fields: Ctrl+Z and Ctrl+Y there belong to the field.
const int kTextFields[] = {IDC_LEFT, IDC_TOP,       IDC_WIDTH,     IDC_HEIGHT, IDC_TEXT,
                           IDC_FONT, IDC_FONT_SIZE, IDC_CODE_ZOOM, IDC_OBJECT, IDC_PAGE};

// Cuts after the last slash: "D:/labels/a.fr3" gives "a.fr3". A path without a slash comes back
// whole.
std::string FileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');  // a GBK trail byte is never '/'
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Drops the last slash too: "D:/labels/a.fr3" gives "D:/labels". A path without a slash gives an
// empty folder.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

// The dialog owns the document. The panel and the canvas get a reference to the dialog here,
// before it has a window; their controls are hooked up only in OnInitDialog.
DesignerDlg::DesignerDlg(std::unique_ptr<DesignDocument> document, pl::ui::Wnd* owner)
    : Dialog(kDesigner, owner),
      doc_(std::move(document)),
      panel_(std::make_unique<PropertyPanel>(*this)),
      canvas_(*this) {}

// Defined here and not inline because unique_ptr must see the complete PropertyPanel to delete it,
// and panel.h provides that.
DesignerDlg::~DesignerDlg() = default;

bool DesignerDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    // The canvas must be attached before FitZoom and Refresh below, since both work on it.
    SubclassDlgItem(IDC_CANVAS, canvas_);
    panel_->Init();
    // Fill the list before FitZoom, which selects one of its rows.
    ComboBox zoom(GetDlgItem(IDC_ZOOM).GetSafeHwnd());
    for (const char* z : kZoomNames) {
        zoom.AddString(z);
    }
    MapCommands();
    SetDefID(IDC_APPLY);
    const RECT client = GetClientRect();
    // The client size and canvas rectangle at start are the baseline from which OnSize computes
    // every later canvas size.
    client0_ = SIZE{client.Width(), client.Height()};
    canvasRect0_ = ScreenToClient(GetDlgItem(IDC_CANVAS).GetWindowRect());
    FitZoom();
    Refresh();
    canvas_.SetFocus();
    return false;  // the canvas has the focus
}

void DesignerDlg::MapCommands() {
    OnCommand(IDC_OPEN, [this] { OpenFile(); });
    OnCommand(IDC_SAVE, [this] { Save(); });
    OnCommand(IDC_SAVEAS, [this] { SaveAs(); });
    OnCommand(IDC_UNDO, [this] { UndoRedo(true); });
    OnCommand(IDC_REDO, [this] { UndoRedo(false); });
    OnCommand(IDC_ADD_TEXT, [this] { Place(ObjectKind::Memo); });
    OnCommand(IDC_ADD_BARCODE, [this] { Place(ObjectKind::Barcode); });
    OnCommand(IDC_ADD_QR, [this] { Place(ObjectKind::Barcode2D); });
    OnCommand(IDC_ADD_LINE, [this] { Place(ObjectKind::Line); });
    OnCommand(IDC_ADD_RECT, [this] { Place(ObjectKind::Shape); });
    OnCommand(IDC_ADD_PICTURE, [this] { PlacePicture(); });
    OnCommand(IDC_DELETE, [this] { DeleteSelection(); });
    OnCommand(IDC_PAGE_SETUP, [this] { PageSetup(); });
    OnCommand(IDC_APPLY, [this] { ApplyPanel(false); });
    OnCommand(IDC_FRAMES,
              [this] { canvas_.SetShowOutlines(IsDlgButtonChecked(IDC_FRAMES) == BST_CHECKED); });
    OnCommand(
        IDC_ZOOM,
        [this] { SetZoomIndex(ComboBox(GetDlgItem(IDC_ZOOM).GetSafeHwnd()).GetCurSel()); },
        CBN_SELCHANGE);
    OnCommand(
        IDC_PAGE,
        [this] {
            // Read the choice before ApplyPanel: if that changes the document, its Refresh refills
            // this list and selects the old page_ again. The local copy keeps what the user chose.
            const int page = ComboBox(GetDlgItem(IDC_PAGE).GetSafeHwnd()).GetCurSel();
            if (page >= 0 && page < doc_->pageCount() && page != page_) {
                // Must run while page_ and the selection still describe the object shown in the
                // panel.
                ApplyPanel(true);
                page_ = page;
                selected_ = -1;
                selectedName_.clear();
                Refresh();
            }
        },
        CBN_SELCHANGE);
    OnCommand(
        IDC_OBJECT,
        [this] {
            const int item = ComboBox(GetDlgItem(IDC_OBJECT).GetSafeHwnd()).GetCurSel();
            // The row is not the object number; objectItems_ translates it. The range check also
            // drops -1, which means no row is selected.
            if (item >= 0 && item < static_cast<int>(objectItems_.size())) {
                Select(objectItems_[item]);
            }
        },
        CBN_SELCHANGE);
    // Choices and check boxes of the panel take effect at once; text fields
    // with Enter or the Apply button.
    for (int id :
         {IDC_IS_EXPR, IDC_BOLD, IDC_ITALIC, IDC_WORDWRAP, IDC_SHOW_TEXT, IDC_HIDE_EMPTY}) {
        OnCommand(id, [this] { ApplyPanel(false); });
    }
    for (int id :
         {IDC_FONT, IDC_HALIGN, IDC_VALIGN, IDC_ROTATION, IDC_CODE_TYPE, IDC_ERROR_LEVEL}) {
        // CBN_SELCHANGE comes only from picking a list row. IDC_FONT can also be typed in, and
        // typed text waits for Enter or the Apply button.
        OnCommand(
            id, [this] { ApplyPanel(false); }, CBN_SELCHANGE);
    }
}

// --- showing -----------------------------------------------------------------------

void DesignerDlg::Reselect() {
    // Finds the selection again by name, since object numbers can shift with an edit or undo. If
    // object 1 is deleted while object 3 is selected, the same name now turns up at 2. Only the
    // current page is searched, and a name no longer found there is forgotten.
    selected_ = -1;
    if (selectedName_.empty()) {
        return;
    }
    for (const ObjectInfo& info : doc_->Objects(page_)) {
        if (info.name == selectedName_) {
            selected_ = info.index;
            return;
        }
    }
    selectedName_.clear();
}

void DesignerDlg::Refresh() {
    // The page count can shrink, for example through undo, so page_ is put back in range before
    // anything below uses it.
    if (page_ >= doc_->pageCount()) {
        page_ = 0;
    }
    // Comes first because the object list, the panel and the Delete button all depend on
    // selected_.
    Reselect();
    RefreshLists();
    canvas_.Refresh();
    panel_->Show(*doc_, selected_);
    RefreshTitle();
    GetDlgItem(IDC_UNDO).EnableWindow(doc_->canUndo());
    GetDlgItem(IDC_REDO).EnableWindow(doc_->canRedo());
    GetDlgItem(IDC_DELETE).EnableWindow(selected_ >= 0);

    const std::vector<ObjectInfo> objects = doc_->Objects(page_);
    int failed = 0;
    for (const ObjectInfo& info : objects) {
        failed += info.error.empty() ? 0 : 1;
    }
    // %.4g keeps four significant digits and drops trailing zeros, so a width of 62.50 shows as
    // 62.5 and 100 as 100.
    std::string status =
        pl::str::Format("%.4g × %.4g 毫米，%d 个对象", doc_->pageWidthMm(page_),
                        doc_->pageHeightMm(page_), static_cast<int>(objects.size()));
    if (failed > 0) {
        status += pl::str::Format("，%d 个对象有错误（红框）", failed);
    }
    // A negative object number marks an error that belongs to no single object. Only the first one
    // is shown, to keep the status short.
    for (const report::ObjectError& e : doc_->errors()) {
        if (e.object < 0) {
            status += "\n" + e.text;
            break;
        }
    }
    if (!canvas_.renderError().empty()) {
        status += "\n" + canvas_.renderError();
    }
    // The note left by a quiet ApplyPanel is shown once, above the normal status, and then cleared
    // so the next Refresh does not repeat it.
    if (!note_.empty()) {
        status = note_ + "\n" + status;
        note_.clear();
    }
    SetStatus(status);
}

void DesignerDlg::RefreshLists() {
    ComboBox pages(GetDlgItem(IDC_PAGE).GetSafeHwnd());
    pages.ResetContent();
    for (int i = 0; i < doc_->pageCount(); ++i) {
        pages.AddString(std::to_string(i + 1));
    }
    pages.SetCurSel(page_);

    ComboBox objects(GetDlgItem(IDC_OBJECT).GetSafeHwnd());
    objects.ResetContent();
    // Rebuilt together with the list so that row n always stands for object objectItems_[n]. If
    // the page holds objects 3 and 5, row 1 means object 5. Rows must therefore stay in the order
    // they are added.
    objectItems_.clear();
    int current = -1;
    for (const ObjectInfo& info : doc_->Objects(page_)) {
        if (info.index == selected_) {
            current = static_cast<int>(objectItems_.size());
        }
        objects.AddString(text::Gbk(info.name) + "（" + text::KindName(info.kind) + "）");
        objectItems_.push_back(info.index);
    }
    // With nothing selected, current is still -1, which clears the list's selection.
    objects.SetCurSel(current);
}

void DesignerDlg::RefreshTitle() {
    std::string title = "标签设计器 - " + FileNameOf(doc_->path());
    if (doc_->isNew()) {
        title += "（新标签）";
    }
    if (doc_->dirty()) {
        title += " *";
    }
    SetWindowText(title);
}

void DesignerDlg::SetStatus(const std::string& text) {
    SetDlgItemText(IDC_STATUS, text);
}

// --- zoom --------------------------------------------------------------------------

void DesignerDlg::SetZoomIndex(int index) {
    // An index out of range leaves the zoom alone. This covers -1 from an empty list selection,
    // and ZoomStep going past either end: from step 0 downwards it asks for -1 and nothing
    // happens.
    if (index < 0 || index >= static_cast<int>(std::size(kZooms))) {
        return;
    }
    zoomIndex_ = index;
    ComboBox(GetDlgItem(IDC_ZOOM).GetSafeHwnd()).SetCurSel(index);
    canvas_.SetZoom(kZooms[index]);
}

void DesignerDlg::ZoomStep(int direction) {
    SetZoomIndex(zoomIndex_ + direction);
}

void DesignerDlg::FitZoom() {
    // The largest step at which the whole page fits on the canvas.
    const RECT area = canvas_.GetClientRect();
    // Page size in pixels before zoom; the loop scales it by each step and adds the desk margin on
    // both sides.
    const double w = report::MmToPx(doc_->pageWidthMm(page_));
    const double h = report::MmToPx(doc_->pageHeightMm(page_));
    int best = 0;
    for (int i = 0; i < static_cast<int>(std::size(kZooms)); ++i) {
        if (w * kZooms[i] + 2 * LabelCanvas::kDeskMargin <= area.Width() &&
            h * kZooms[i] + 2 * LabelCanvas::kDeskMargin <= area.Height()) {
            // The last step that fits wins, so kZooms has to run from small to large: if steps 0
            // to 2 fit, best ends as 2. If none fits, the smallest step stays.
            best = i;
        }
    }
    zoomIndex_ = best;
    ComboBox(GetDlgItem(IDC_ZOOM).GetSafeHwnd()).SetCurSel(best);
    canvas_.SetZoom(kZooms[best]);
}

void DesignerDlg::OnSize(UINT type, int cx, int cy) {
    Dialog::OnSize(type, cx, cy);
    // Sizes can arrive before OnInitDialog has stored the baseline or attached the canvas, and a
    // minimized window has no useful size.
    if (type == SIZE_MINIMIZED || client0_.cx == 0 || !pl::ui::IsWindow(canvas_.GetSafeHwnd())) {
        return;
    }
    // The canvas grows by as much as the window did: a 600 wide canvas in a 900 wide client area
    // becomes 700 when the client area reaches 1000. At 300 the sum would be 0, so the floor of
    // 120 applies. The top left corner stays put.
    const int w = std::max(120, canvasRect0_.Width() + cx - client0_.cx);
    const int h = std::max(120, canvasRect0_.Height() + cy - client0_.cy);
    canvas_.MoveWindow(canvasRect0_.left, canvasRect0_.top, w, h);
}

// --- selection and edits ----------------------------------------------------------------

void DesignerDlg::Select(int object) {
    // What the panel holds belongs to the object it shows.
    ApplyPanel(true);
    selected_ = object;
    // The name is what counts, because Refresh sets selected_ again from it through Reselect. For
    // -1 the name stays empty and nothing is selected.
    selectedName_.clear();
    // The number indexes all objects of the model, not the rows of the current page.
    if (object >= 0 && object < static_cast<int>(doc_->model().objects.size())) {
        selectedName_ = doc_->model().objects[object].name;
    }
    Refresh();
}

// Counterpart of CanvasEdited, for use before the canvas changes an object. It is quiet so that no
// message box opens in the middle of a canvas action.
void DesignerDlg::CanvasWillEdit() {
    // Writing the panel changes no object numbers, so the canvas's object
    // stays the one it edits.
    ApplyPanel(true);
}

// Takes the object to select after a canvas edit, or a negative number for none. The panel is not
// applied here: its fields still hold values from before the edit and would overwrite it. Refresh
// loads the new ones.
void DesignerDlg::CanvasEdited(int select) {
    selectedName_.clear();
    if (select >= 0 && select < static_cast<int>(doc_->model().objects.size())) {
        selectedName_ = doc_->model().objects[select].name;
    }
    Refresh();
}

// Writes the panel's fields to the document and returns false if they were not accepted. With
// quiet, the reason waits in note_; otherwise a message box shows it. Refresh runs only after a
// real change.
bool DesignerDlg::ApplyPanel(bool quiet) {
    std::string message;
    bool changed = false;
    const bool ok = panel_->Apply(*doc_, &message, &changed);
    if (!ok) {
        if (quiet) {
            note_ = message;  // shown in the status line by the Refresh that follows
        } else {
            pl::ui::MessageBox(this, message, std::string_view(text::kCaption),
                               MB_OK | MB_ICONWARNING);
        }
        return false;
    }
    if (changed) {
        Refresh();
    }
    return true;
}

void DesignerDlg::Place(ObjectKind kind) {
    canvas_.BeginPlacing(kind);
    canvas_.SetFocus();
    // Set directly, so this hint lasts until the next Refresh rebuilds the status line.
    SetStatus("在画布上单击新对象的位置（Esc 取消）。");
}

void DesignerDlg::PlacePicture() {
    pl::ui::FileDialogOptions o;
    o.open = true;
    o.title = "选择图片";
    o.initialDir = FolderOf(doc_->path());
    o.mfcFilter = kPictureFilter;
    auto chosen = pl::ui::GetFileName(this, o);
    if (!chosen || chosen->empty()) {
        return;
    }
    const std::string& path = chosen->front();
    std::ifstream in(pl::NativePath(path), std::ios::binary);
    std::string bytes;
    if (in) {
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        in.seekg(0);
        // The size is checked before reading, so an oversized file is never loaded. A failed tellg
        // gives -1 and is stopped by the first test, which also makes the cast to size_t valid.
        if (size > 0 && static_cast<size_t>(size) <= report::limits::kMaxPictureFileBytes) {
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    // A missing, empty or oversized file all end up here with no bytes, hence one message for the
    // three cases. Its limit is plain text, so change it together with kMaxPictureFileBytes.
    if (bytes.empty()) {
        pl::ui::MessageBox(this, "无法读取图片 " + path + "（文件不存在、为空或超过 12 MB）。",
                           std::string_view(text::kCaption), MB_OK | MB_ICONERROR);
        return;
    }
    canvas_.BeginPlacing(ObjectKind::Picture, std::move(bytes));
    canvas_.SetFocus();
    SetStatus("在画布上单击图片的位置（Esc 取消）。");
}

void DesignerDlg::DeleteSelection() {
    if (selected_ >= 0 && doc_->Delete(selected_)) {
        selected_ = -1;
        selectedName_.clear();
        Refresh();
    }
}

void DesignerDlg::UndoRedo(bool undo) {
    if (undo ? doc_->Undo() : doc_->Redo()) {
        Refresh();
    }
}

void DesignerDlg::PageSetup() {
    // Store typed values first, because the Refresh after OK reloads the panel from the document.
    ApplyPanel(true);
    PageSetupDlg dlg(*doc_, page_, this);
    if (dlg.DoModal() == IDOK) {
        Refresh();
    }
}

// --- files -------------------------------------------------------------------------------

bool DesignerDlg::Save() {
    // Rejected panel input stops the save, so the file is not written without what the user sees
    // in the fields.
    if (!ApplyPanel(false)) {
        return false;
    }
    report::Status s = doc_->Save();
    if (!s.ok()) {
        pl::ui::MessageBox(this, "保存失败：\n" + s.text, std::string_view(text::kCaption),
                           MB_OK | MB_ICONERROR);
        return false;
    }
    Refresh();
    // After Refresh, which would otherwise replace this message with the normal status.
    SetStatus("已保存 " + doc_->path());
    return true;
}

void DesignerDlg::SaveAs() {
    if (!ApplyPanel(false)) {
        return;
    }
    pl::ui::FileDialogOptions o;
    o.open = false;
    o.title = "标签模板另存为";
    o.defExt = "fr3";
    o.initialDir = FolderOf(doc_->path());
    o.fileName = FileNameOf(doc_->path());
    o.mfcFilter = kTemplateFilter;
    auto chosen = pl::ui::GetFileName(this, o);
    if (!chosen || chosen->empty()) {
        return;
    }
    report::Status s = doc_->SaveAs(chosen->front());
    if (!s.ok()) {
        pl::ui::MessageBox(this, "保存失败：\n" + s.text, std::string_view(text::kCaption),
                           MB_OK | MB_ICONERROR);
        return;
    }
    Refresh();
    SetStatus("已保存 " + doc_->path());
}

// Returns true if the caller may drop the document. Yes counts only if Save succeeds, so a failed
// save keeps the document open; No goes ahead, and Cancel stops.
bool DesignerDlg::ConfirmDiscard() {
    if (!doc_->dirty()) {
        return true;
    }
    const int answer = pl::ui::MessageBox(this, kSaveQuestion, std::string_view(text::kCaption),
                                          MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDYES) {
        return Save();
    }
    return answer == IDNO;
}

void DesignerDlg::OpenFile() {
    // Typed values must reach the document before ConfirmDiscard looks at dirty(), or they would
    // not count as unsaved changes.
    ApplyPanel(true);
    if (!ConfirmDiscard()) {
        return;
    }
    pl::ui::FileDialogOptions o;
    o.open = true;
    o.title = "打开标签模板";
    o.defExt = "fr3";
    o.initialDir = FolderOf(doc_->path());
    o.mfcFilter = kTemplateFilter;
    auto chosen = pl::ui::GetFileName(this, o);
    if (!chosen || chosen->empty()) {
        return;
    }
    // Opened into a local pointer, so the current document and selection stay as they are if the
    // file turns out to be invalid.
    std::unique_ptr<DesignDocument> opened;
    std::string cause;
    if (DesignDocument::Open(chosen->front(), &opened, &cause) == OpenResult::Invalid) {
        pl::ui::MessageBox(this, DeskFlow::CannotOpenMessage(chosen->front(), cause),
                           std::string_view(text::kCaption), MB_OK | MB_ICONERROR);
        return;
    }
    // This destroys the old document, so page, selection and pending placement, which refer to it,
    // are reset before Refresh. The panel is passed the document on each call and follows the
    // change.
    doc_ = std::move(opened);
    page_ = 0;
    selected_ = -1;
    selectedName_.clear();
    canvas_.CancelPlacing();
    FitZoom();
    Refresh();
}

// --- keys and closing --------------------------------------------------------------------

bool DesignerDlg::PreTranslateMessage(pl::ui::Msg& msg) {
    // Only Ctrl combinations are handled here. Returning false lets the message go on to the
    // control; true means it is used up.
    if (msg.message != WM_KEYDOWN || (msg.keyMods & MK_CONTROL) == 0) {
        return false;
    }
    switch (msg.wParam) {
        case 'S':
            Save();
            return true;
        case 'Z':
        case 'Y': {
            // Ctrl+Z and Ctrl+Y act on the document only when the focus is outside the text
            // fields, for example on the canvas.
            const int focus = pl::ui::Control(pl::ui::GetFocus()).GetDlgCtrlID();
            for (int id : kTextFields) {
                if (focus == id) {
                    return false;  // the field's own undo
                }
            }
            UndoRedo(msg.wParam == 'Z');
            return true;
        }
        default:
            return false;
    }
}

// Enter arrives here. The base class is not called, so Enter applies the panel and leaves the
// window open.
void DesignerDlg::OnOK() {
    ApplyPanel(false);
}

// Esc undoes one step at a time: first a pending placement, then the selection. With neither it
// does nothing, and it does not close the window.
void DesignerDlg::OnCancel() {
    if (canvas_.placing()) {
        canvas_.CancelPlacing();
        // Brings back the normal status in place of the placing hint.
        Refresh();
    } else if (selected_ >= 0) {
        Select(-1);
    }
}

void DesignerDlg::OnClose() {
    // As in OpenFile, apply first so that dirty() takes typed values into account.
    ApplyPanel(true);
    if (ConfirmDiscard()) {
        EndDialog(IDOK);
    }
}

}  // namespace reportdesk
