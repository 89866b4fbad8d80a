// The page and print settings of a template (see reportdesk/pagesetup.h).
#include "reportdesk/pagesetup.h"

#include <cmath>
#include <limits>

#include "desk_res.h"
#include "desktext.h"
#include "pl/str.h"
#include "pl/ui/controls.h"
#include "pl/ui/services.h"
#include "report/cupsprint.h"
#include "report/expression.h"
#include "report/limits.h"

namespace reportdesk {

using namespace pl;
namespace {

using namespace res;
using pl::ui::ComboBox;
using text::Gbk;
using text::Utf8;

// The scheduler is local; a dead one must not hold the designer long.
constexpr int kQueueListTimeoutMs = 3000;

// An empty name and "Default" in any letter case both mean the default printer, which is entry 0
// of the printer list.
bool IsDefaultPrinter(const std::string& printer) {
    return printer.empty() || pl::str::EqualsNoCase(printer, "Default");
}

// A typed number that is a whole int ("1e20" is whole, but no int).
bool WholeInt(double v, int* out) {
    // The range is tested before the cast, since casting a double that does not fit an int is
    // undefined. 2.5 fails because its floor is 2, and the negated test makes NaN fail as well.
    if (!(v == std::floor(v) && v >= std::numeric_limits<int>::min() &&
          v <= std::numeric_limits<int>::max())) {
        return false;
    }
    *out = static_cast<int>(v);
    return true;
}

}  // namespace

PageSetupDlg::PageSetupDlg(DesignDocument& doc, int page, pl::ui::Wnd* owner)
    : Dialog(kPageSetup, owner), doc_(doc), page_(page) {}

bool PageSetupDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    const report::LabelModel& m = doc_.model();
    const report::Page& pg = m.pages.at(page_);
    // The exact text put into each field is kept, and OnOK compares against it to tell a typed
    // change from a value that was merely rounded for display.
    shown_ = {
        {IDC_PAPER_W, text::Decimal(pg.widthMm)},
        {IDC_PAPER_H, text::Decimal(pg.heightMm)},
        {IDC_MARGIN_L, text::Decimal(pg.leftMm)},
        {IDC_MARGIN_T, text::Decimal(pg.topMm)},
        {IDC_MARGIN_R, text::Decimal(pg.rightMm)},
        {IDC_MARGIN_B, text::Decimal(pg.bottomMm)},
        {IDC_DPI, std::to_string(m.dpi)},
        {IDC_OFFSET_X, text::Decimal(m.offsetXMm)},
        {IDC_OFFSET_Y, text::Decimal(m.offsetYMm)},
        {IDC_COPIES, std::to_string(m.copies)},
        {IDC_PREVIEW_SN, Gbk(doc_.PreviewText("SN"))},
        {IDC_PREVIEW_MODEL, Gbk(doc_.PreviewText("Model"))},
    };
    for (const auto& [id, value] : shown_) {
        SetDlgItemText(id, value);
    }

    std::vector<std::string> queues;
    std::string byDefault;
    report::Status s = report::ListQueues(&queues, &byDefault, kQueueListTimeoutMs);
    // A failed query only leaves a note: the dialog still opens, offering the default entry and
    // the template's own printer.
    if (!s.ok()) {
        SetDlgItemText(IDC_PRINTER_NOTE, "无法读取打印机列表：" + s.text);
    }
    // printers_ runs parallel to the combo box, with the empty name for the default printer at
    // index 0. OnOK uses the selected position as an index into it, so both must keep the same
    // order.
    printers_ = {""};
    printers_.insert(printers_.end(), queues.begin(), queues.end());
    shownPrinter_ = 0;
    if (!IsDefaultPrinter(m.printer)) {
        // -1 marks "not found yet"; the search starts at 1 to pass over the default entry.
        shownPrinter_ = -1;
        for (size_t i = 1; i < printers_.size(); ++i) {
            if (printers_[i] == m.printer) {
                shownPrinter_ = static_cast<int>(i);
            }
        }
        if (shownPrinter_ < 0) {
            // Named by the template, unknown here: kept on offer, not lost.
            printers_.push_back(m.printer);
            shownPrinter_ = static_cast<int>(printers_.size()) - 1;
        }
    }
    ComboBox printers(GetDlgItem(IDC_PRINTER).GetSafeHwnd());
    // Only the displayed text is converted or decorated; printers_ keeps the raw names that
    // SetPrinter receives.
    for (const std::string& p : printers_) {
        printers.AddString(p.empty() ? std::string(kDefaultPrinter) +
                                           (byDefault.empty() ? "" : " " + Gbk(byDefault))
                                     : Gbk(p));
    }
    printers.SetCurSel(shownPrinter_);

    ComboBox names(GetDlgItem(IDC_VAR_NAME).GetSafeHwnd());
    for (const report::Variable& v : m.variables) {
        if (v.node && !v.name.empty() && v.name[0] != ' ') {  // " name": a category
            names.AddString(Gbk(v.name));
        }
    }
    OnCommand(
        IDC_VAR_NAME, [this] { ShowVariable(); }, CBN_SELCHANGE);
    OnCommand(IDC_VAR_SET, [this] { SetVariable(); });
    return true;
}

// With pending set, a value stored by SetVariable in this dialog wins over the template's. Without
// it only the template counts, which is what OnOK needs to find real changes. Names in the
// template are matched without regard to case, and an unknown name gives an empty string.
std::string PageSetupDlg::ValueOf(const std::string& utf8Name, bool pending) const {
    if (auto it = pendingVars_.find(utf8Name); pending && it != pendingVars_.end()) {
        return it->second;
    }
    for (const report::Variable& v : doc_.model().variables) {
        if (pl::str::EqualsNoCase(v.name, utf8Name)) {
            return v.value;
        }
    }
    return {};
}

// Pending values are included, so going back to a variable shows what was set a moment ago and not
// the template's old value.
void PageSetupDlg::ShowVariable() {
    ComboBox names(GetDlgItem(IDC_VAR_NAME).GetSafeHwnd());
    const int sel = names.GetCurSel();
    if (sel >= 0) {
        SetDlgItemText(IDC_VAR_VALUE, Gbk(ValueOf(Utf8(names.GetLBText(sel)), true)));
    }
}

// Checks the name and value and stores them in pendingVars_ only. The document is not touched
// until OnOK, so closing the dialog another way drops them.
void PageSetupDlg::SetVariable() {
    const std::string name = Utf8(GetDlgItemText(IDC_VAR_NAME));
    const std::string value = Utf8(GetDlgItemText(IDC_VAR_VALUE));
    std::string why;
    report::Expression e;
    if (name.empty() || name[0] == ' ') {
        why = "变量名不能为空，也不能以空格开头。";
    } else if (!report::Expression::Parse(value, &e, &why)) {
        why = "值表达式有误：" + why;
    }
    if (!why.empty()) {
        pl::ui::MessageBox(this, why, std::string_view(text::kCaption), MB_OK | MB_ICONWARNING);
        return;
    }
    ComboBox names(GetDlgItem(IDC_VAR_NAME).GetSafeHwnd());
    // Setting the same variable twice must not list its name twice.
    if (names.FindStringExact(-1, Gbk(name)) < 0) {
        names.AddString(Gbk(name));
    }
    pendingVars_[name] = value;
}

// Applies every changed field as one step between BeginStep and EndStep. The first field that
// fails is remembered in bad, later edits are then skipped, and the dialog closes only when
// nothing failed.
void PageSetupDlg::OnOK() {
    const report::LabelModel& m = doc_.model();
    // A copy, so the comparisons below keep using the page as it was before the edits.
    const report::Page pg = m.pages.at(page_);
    auto changed = [&](int id) { return GetDlgItemText(id) != shown_[id]; };
    // An untouched field stands for the template's own value, not its rounded text.
    auto number = [&](int id, double own, double* out) {
        if (!changed(id)) {
            *out = own;
            return true;
        }
        return text::ParseDecimal(GetDlgItemText(id), out);
    };
    std::string bad;
    // An invalid value never reaches apply, and once bad is set no further apply runs, so the
    // message names the first failure.
    auto edit = [&](const char* field, bool valid, auto&& apply) {
        if (bad.empty() && (!valid || !apply())) {
            bad = field;
        }
    };
    // Lengths pass through floating-point conversions, so differences up to a millionth count as
    // equal.
    auto differs = [](double a, double b) { return std::fabs(a - b) > 1e-6; };

    doc_.BeginStep();
    // Paper and margins together: a smaller paper may need smaller margins
    // (and a larger one may take larger ones) in the same OK.
    if (changed(IDC_PAPER_W) || changed(IDC_PAPER_H) || changed(IDC_MARGIN_L) ||
        changed(IDC_MARGIN_T) || changed(IDC_MARGIN_R) || changed(IDC_MARGIN_B)) {
        double w = 0, h = 0, l = 0, t = 0, r = 0, b = 0;
        // The paper size is checked separately from the margins so that the message can name the
        // right one. Each side must lie between 1 and kMaxPageMm.
        const bool paper =
            number(IDC_PAPER_W, pg.widthMm, &w) && number(IDC_PAPER_H, pg.heightMm, &h) && w >= 1 &&
            w <= report::limits::kMaxPageMm && h >= 1 && h <= report::limits::kMaxPageMm;
        const bool margins =
            number(IDC_MARGIN_L, pg.leftMm, &l) && number(IDC_MARGIN_T, pg.topMm, &t) &&
            number(IDC_MARGIN_R, pg.rightMm, &r) && number(IDC_MARGIN_B, pg.bottomMm, &b);
        // Text that changed without changing the value, such as "100" retyped as "100.0", makes no
        // edit. Input that fails the checks still goes to edit, which is where it gets reported.
        if (!paper || !margins || differs(w, pg.widthMm) || differs(h, pg.heightMm) ||
            differs(l, pg.leftMm) || differs(t, pg.topMm) || differs(r, pg.rightMm) ||
            differs(b, pg.bottomMm)) {
            // The paper range has already been checked here, so if SetPageMm refuses valid numbers
            // the message points to the margins.
            edit(paper ? "边距" : "纸张大小", paper && margins,
                 [&] { return doc_.SetPageMm(page_, w, h, l, t, r, b); });
        }
    }
    const int printer = ComboBox(GetDlgItem(IDC_PRINTER).GetSafeHwnd()).GetCurSel();
    // With nothing selected the index is negative and the template's printer stays as it is.
    if (printer != shownPrinter_ && printer >= 0 && printer < static_cast<int>(printers_.size())) {
        edit("打印机", true, [&] { return doc_.SetPrinter(printers_[printer]); });
    }
    if (changed(IDC_DPI)) {
        double typed = 0;
        int dpi = 0;
        // A fraction such as 300.5 is a number but fails WholeInt, so it is reported instead of
        // being cut to 300.
        const bool valid = number(IDC_DPI, m.dpi, &typed) && WholeInt(typed, &dpi);
        if (!valid || dpi != m.dpi) {
            edit("精度", valid, [&] { return doc_.SetDpi(dpi); });
        }
    }
    if (changed(IDC_OFFSET_X) || changed(IDC_OFFSET_Y)) {
        double x = 0, y = 0;
        const bool valid =
            number(IDC_OFFSET_X, m.offsetXMm, &x) && number(IDC_OFFSET_Y, m.offsetYMm, &y);
        if (!valid || differs(x, m.offsetXMm) || differs(y, m.offsetYMm)) {
            edit("偏移", valid, [&] { return doc_.SetOffsetsMm(x, y); });
        }
    }
    if (changed(IDC_COPIES)) {
        double typed = 0;
        int copies = 0;
        const bool valid = number(IDC_COPIES, m.copies, &typed) && WholeInt(typed, &copies);
        if (!valid || copies != m.copies) {
            edit("份数", valid, [&] { return doc_.SetCopies(copies); });
        }
    }
    for (const auto& [name, value] : pendingVars_) {
        // Compared with the template's own value, not the pending one; a variable set and then set
        // back makes no edit.
        if (value != ValueOf(name, false)) {
            edit("变量", true, [&] { return doc_.SetVariable(name, value); });
        }
    }
    const struct {
        int id;
        const char* name;
        const char* field;
    } previews[] = {{IDC_PREVIEW_SN, "SN", "SN 预览值"},
                    {IDC_PREVIEW_MODEL, "Model", "Model 预览值"}};
    for (const auto& p : previews) {
        const std::string typed = Utf8(GetDlgItemText(p.id));
        // The changed test matters for text the code page cannot show: converted back, an
        // untouched field could differ from the stored UTF-8 and would overwrite it.
        if (changed(p.id) && typed != doc_.PreviewText(p.name)) {
            edit(p.field, true, [&] { return doc_.SetPreviewText(p.name, typed); });
        }
    }
    // Must run on failure too, to close the step opened above, and it is told whether all edits
    // succeeded.
    doc_.EndStep(bad.empty());
    if (!bad.empty()) {
        pl::ui::MessageBox(this, "“" + bad + "”的值无效，没有修改。",
                           std::string_view(text::kCaption), MB_OK | MB_ICONWARNING);
        // The dialog stays open with the typed texts in place, so the engineer can correct the
        // named field.
        return;
    }
    EndDialog(IDOK);
}

}  // namespace reportdesk
