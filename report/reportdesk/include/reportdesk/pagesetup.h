// reportdesk/pagesetup.h - the page and print settings of a template.
//
// Paper size and margins of the designer's current page; the printer queue,
// chosen from the print scheduler's queues (the first entry is the default
// destination; a queue the template names that this machine lacks stays
// offered and chosen); the printer's dpi, the calibration offsets and the
// copies; the template's variables (value expressions) and the preview
// values of SN and Model that the designer shows in place of the station's
// data.
//
// OK writes every changed setting as one undo step. A value the template
// cannot take (paper over 500 mm, margins wider than the paper, an
// expression with a syntax error ...) keeps the dialog open with a message
// naming it and changes nothing. GUI thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "pl/ui/dialog.h"
#include "reportdesk/designdocument.h"

namespace reportdesk {

class PageSetupDlg : public pl::ui::Dialog {
  public:
    static constexpr const char* kDefaultPrinter = "（默认打印机）";

    PageSetupDlg(DesignDocument& doc, int page, pl::ui::Wnd* owner = nullptr);

  protected:
    bool OnInitDialog() override;
    void OnOK() override;

  private:
    void ShowVariable();
    void SetVariable();
    // A variable's value expression, with the changes not yet written.
    std::string ValueOf(const std::string& utf8Name, bool pending) const;

    DesignDocument& doc_;
    int page_;
    std::vector<std::string> printers_;  // UTF-8 queue names; "" is the default destination
    int shownPrinter_ = 0;
    std::map<int, std::string> shown_;                // edit id -> text as shown
    std::map<std::string, std::string> pendingVars_;  // UTF-8 name -> value expression
};

}  // namespace reportdesk
