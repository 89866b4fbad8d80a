// recordui.h - what the record dialogs share: the time pickers read as texts,
// the list set-up and fill, the boxes over a dialog, and the export of a list
// to a workbook or a text file.
// GUI thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pl/ui/dialog.h"
#include "production/recordsheetexporter.h"

namespace production::ui {

// "%d-%02d-%02d %02d:%02d:%02d" of a date picker and a time picker.
std::string PickerTime(const pl::ui::Dialog& dlg, int dateId, int timeId);
// The same moment as a file-name part: "%d-%02d-%02d %02d_%02d_%02d".
std::string PickerNamePart(const pl::ui::Dialog& dlg, int dateId, int timeId);
// Sets every picker to the clock's now.
void SetPickersNow(const pl::ui::Dialog& dlg, std::initializer_list<int> ids);

// A box over the dialog with the program's name as caption.
int Box(pl::ui::Wnd* dlg, std::string_view text);

// Grid lines, full-row selection and centred columns of the given widths.
void SetUpList(pl::ui::ListCtrl list, const SheetRow& headers, const std::vector<int>& widths);
// Appends the rows (the list's updates are off meanwhile).
void AppendRows(pl::ui::ListCtrl list, const std::vector<SheetRow>& rows);

// "%s %s%s%s - %s": "Tavi云ID" or "测试记录", "型号", the model and a blank
// when there is a model, then start and end.
std::string ProposedExportName(bool cloudOnly, const std::string& model, const std::string& start,
                               const std::string& end);

// The export of a listed sheet: the save dialog, then a text file (every
// column) for a name holding ".txt", else a workbook of every column or of
// `onlyColumn` alone. Boxes and the status text as the operator sees them.
void ExportList(pl::ui::Dialog& dlg, int statusId, const std::string& proposedName,
                const SheetRow& headers, const std::vector<SheetRow>& rows,
                std::optional<int> onlyColumn);

}  // namespace production::ui
