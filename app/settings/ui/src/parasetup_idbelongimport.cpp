// CParaSetup: the model file's identity ownership ([IdBelongSet]).
//
// Ticks "ID归属" and selects the model's maker and dealer in the window's
// lists, appending them (both lists of a pair and the [Maker]/[Dealer] line)
// when the station does not know their codes. Codes compare exactly, letter
// case included. A code the station file cannot hold as a key (holding "=",
// starting with ";" or "[", blank) is an incomplete block: nothing is
// appended. A code that differs from a listed one only in letter case is
// appended to the lists, but the file keeps its one line for it (profile
// keys ignore case), which the log says. A line the station file does not
// keep is named in a box ("配置保存失败: [Maker] <code>") and no update is
// claimed; inside a model import the lines are writes of the import, so
// after an earlier failure none is tried and nothing more is shown. Neither
// the box's nor the lists' own handling runs.
#include <string>

#include "checkedsave.h"
#include "common/logfile.h"
#include "modelconf/modelfile.h"
#include "pl/str.h"
#include "pl/ui/services.h"
#include "settings/listsections.h"
#include "settings/stationini.h"
#include "settings/ui/parasetup.h"
#include "settings_dialog.h"

using namespace pl;
using namespace pl::ui;
using namespace settings::res;

namespace {

// Whether [Maker]/[Dealer] can hold the code as a key.
bool HoldableCode(const std::string& code) {
    const std::string key = cfg::StripLineBreaks(code);
    const std::size_t first = key.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return false;
    }
    return key.find('=') == std::string::npos && key[first] != ';' && key[first] != '[';
}

// Finds `code` in the code list (exactly) or appends the pair; selects
// entry i of both lists. The line for the file is one of `writes`: after a
// failed write of the same import none is tried, and a failure is named.
void SelectOrAppend(ComboBox names, ComboBox codes, const cfg::ListSection& list,
                    const std::string& code, const std::string& name, const char* who,
                    CheckedSave& writes) {
    const int n = codes.GetCount();
    int i = 0;
    while (i < n && codes.GetLBText(i) != code) {
        ++i;
    }
    const std::string found = std::string("选择本地配置 - 找到 对应") + who;
    const std::string added = std::string("选择本地配置 - 找不到 对应") + who + " 则新增";
    const std::string text =
        str::Format("列表序号：%d，%s：%s，%s代码：%s", i, who, name.c_str(), who, code.c_str());
    if (i < n) {
        WriteLogPair(found.c_str(), text);
    } else {
        WriteLogPair(added.c_str(), text);
        names.AddString(name);
        codes.AddString(code);
        const int written =
            writes.ok() ? cfg::AppendListEntry(list, code, name) : cfg::kListUnchanged;
        writes.Done(list.name, code, written >= 0);
        if (written == cfg::kListUnchanged && writes.ok()) {
            WriteLogPair(
                added.c_str(),
                str::Format("配置文件中已有只差大小写的代码 %s，原有一行不变", code.c_str()));
        }
    }
    codes.SetCurSel(i);
    names.SetCurSel(i);
}

}  // namespace

void CParaSetup::ImportIdBelongSet(const std::string& path) {
    const modelconf::ModelFile model(path);
    const std::string save = model.Text("IdBelongSet", "SaveIdBelong", "", 128);
    if (save.empty()) {
        return;
    }
    const bool on = pl::str::AtoI(save) == 1;
    Tick(IDC_IDBELONG, on);
    const std::string makerCode = model.Text("IdBelongSet", "MakerCode", "", 128);
    const std::string maker = model.Utf8Text("IdBelongSet", "MakerName", 128);
    const std::string dealerCode = model.Text("IdBelongSet", "DealerCode", "", 128);
    const std::string dealer = model.Utf8Text("IdBelongSet", "DealerName", 128);
    WriteLogPair("选择本地配置 - 初始化 ID归属设置",
                 str::Format("开启状态：%s，装机商：%s，装机商代码：%s，经销商：%s，经销商代码：%s",
                             save.c_str(), maker.c_str(), makerCode.c_str(), dealer.c_str(),
                             dealerCode.c_str()));
    if (!on) {
        return;
    }
    if (maker.empty() || makerCode.empty() || dealer.empty() || dealerCode.empty() ||
        !HoldableCode(makerCode) || !HoldableCode(dealerCode)) {
        const std::string text = str::Format(
            "填写的装机商、经销商不全! "
            "\r\n\r\n装机商:%s\r\n装机商代码:%s\r\n经销商:%s\r\n经销商代码:%s",
            maker.c_str(), makerCode.c_str(), dealer.c_str(), dealerCode.c_str());
        WriteLogPair("选择本地配置 - 初始化 ID归属设置失败", text);
        Afx(text);
        for (ComboBox* list : {&m_cbMaker, &m_cbMakerCode, &m_cbDealer, &m_cbDealerCode}) {
            list->SetCurSel(-1);
        }
        return;
    }
    CheckedSave own;
    CheckedSave& writes = m_pImportWrites != nullptr ? *m_pImportWrites : own;
    SelectOrAppend(m_cbMaker, m_cbMakerCode, cfg::Maker::kList, makerCode, maker, "装机商", writes);
    SelectOrAppend(m_cbDealer, m_cbDealerCode, cfg::Dealer::kList, dealerCode, dealer, "经销商",
                   writes);
    if (!writes.ok()) {
        return;  // the failed line is named; the lists are not "updated"
    }
    WriteLogPair("选择本地配置 - 变更 ID归属信息",
                 str::Format("已根据型号配置文件中的设置，更新 装机商与经销商! "
                             "\r\n\r\n装机商:%s\r\n装机商代码:%s\r\n经销商:%s\r\n经销商代码:%s",
                             maker.c_str(), makerCode.c_str(), dealer.c_str(), dealerCode.c_str()));
    Afx(
        str::Format("已根据型号配置文件中的设置，更新 装机商与经销商! "
                    "\r\n\r\n装机商：%s\r\n装机商代码：%s\r\n经销商：%s\r\n经销商代码：%s",
                    maker.c_str(), makerCode.c_str(), dealer.c_str(), dealerCode.c_str()));
}
