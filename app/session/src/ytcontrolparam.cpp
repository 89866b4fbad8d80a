// CYTControlParam (session/ytcontrolparam.h).
#include "session/ytcontrolparam.h"

#include "common/windowmessages.h"
#include "pl/str.h"
#include "pl/ui/services.h"
#include "settings/listsections.h"
#include "settings/stationini.h"
#include "ytparam_dialog.h"

using namespace pl;
using namespace pl::ui;
using namespace session::res;
namespace yt = cfg::YTParamSet;

namespace {

// Passed to each ReadText, ReadInt and IsOn call of this dialog, so its values are all read in the
// same way.
constexpr cfg::Reader kReader = cfg::kSettingsWnd;
// The two limits also stand as literal text, "(10 - 999)", in the two turn-count messages of
// SaveAll. Change them together.
constexpr int kMinTurns = 10;
constexpr int kMaxTurns = 999;
constexpr int kMaxSpeed = 1000;
constexpr int kMaxAngle = 360;

// Controls that appear and disappear as one block with the IDC_YT_SPEED_ON box. The entries made
// from IDC_YT_SPEED_RANGE1 plus 1 and plus 2 rely on three consecutive ids in the dialog resource;
// renumbering one of them would show or hide the wrong control.
const int kSpeedGroup[] = {
    IDC_YT_SPEED_GROUP,        IDC_YT_HCHECK_SPEED_LABEL, IDC_YT_HDEF_SPEED_LABEL,
    IDC_YT_VCHECK_SPEED_LABEL, IDC_YT_VDEF_SPEED_LABEL,   IDC_YT_HCHECK_SPEED,
    IDC_YT_HDEF_SPEED,         IDC_YT_VCHECK_SPEED,       IDC_YT_VDEF_SPEED,
    IDC_YT_SPEED_RANGE1,       IDC_YT_SPEED_RANGE1 + 1,   IDC_YT_SPEED_RANGE1 + 2,
    IDC_YT_SPEED_RANGE4};

// The four speeds in the order OK checks and writes them.
struct SpeedField {
    int id;
    const cfg::Key& key;
    const char* message;
};
const SpeedField kSpeeds[] = {
    {IDC_YT_HCHECK_SPEED, yt::CurSCheckSpeed_H, "水平自检速度 输入有误!!!"},
    {IDC_YT_HDEF_SPEED, yt::CurDefSpeed_H, "水平默认速度 输入有误!!!"},
    {IDC_YT_VCHECK_SPEED, yt::CurSCheckSpeed_V, "垂直自检速度 输入有误!!!"},
    {IDC_YT_VDEF_SPEED, yt::CurDefSpeed_V, "垂直默认速度 输入有误!!!"},
};

// The per-type serial values and the field each fills.
struct TypeField {
    int id;
    const cfg::Key& key;
};
// Each key here is read together with a type number, so one row stands for a whole family of
// stored values, one per type. OnTypeSelected supplies the number.
const TypeField kTypeFields[] = {
    {IDC_YT_ADDRESS, cfg::Address::ofType},
    {IDC_YT_BAUDRATE, cfg::Baudrate::ofType},
    {IDC_YT_DATABIT, cfg::Databit::ofType},
    {IDC_YT_STOPBIT, cfg::Stopbit::ofType},
};

// Both ends belong to the range: with 10 and 999, the values 10 and 999 pass while 9 and 1000
// fail.
bool InRange(int value, int low, int high) {
    return value >= low && value <= high;
}

}  // namespace

// Keeps the owner's window handle rather than the pointer, because OnCancel needs it later as a
// message target; without an owner it is Hwnd::Null. The handlers bound here work from the
// controls' current state and take no arguments.
CYTControlParam::CYTControlParam(Wnd* owner)
    : Dialog(kYtParamDialog, owner), owner_(owner != nullptr ? owner->GetSafeHwnd() : Hwnd::Null) {
    OnCommand(
        IDC_YT_TYPE, [this] { OnTypeSelected(); }, CBN_SELCHANGE);
    OnCommand(IDC_YT_SPEED_ON, [this] { ApplySpeedGroup(); });
    // The four self-check boxes share one handler because it recomputes both sides from scratch,
    // so it need not know which box was clicked.
    OnCommand(IDC_YT_VSELF, [this] { UpdateSelfCheckControls(); });
    OnCommand(IDC_YT_HSELF, [this] { UpdateSelfCheckControls(); });
    OnCommand(IDC_YT_VSELF_ON, [this] { UpdateSelfCheckControls(); });
    OnCommand(IDC_YT_HSELF_ON, [this] { UpdateSelfCheckControls(); });
    OnCommand(IDC_YT_VCOUNT_LABEL, [] {});
}

bool CYTControlParam::OnInitDialog() {
    Dialog::OnInitDialog();
    SetWindowText("云台控制");
    SetDlgItemText(IDC_YT_VCOUNT_LABEL, "垂直方向转动次数");
    SetDlgItemText(IDC_YT_HCOUNT_LABEL, "水平方向转动次数");
    SetDlgItemText(IDC_YT_SPEED_NOTE, "( 速度值不能大于电机牵出频率 )");
    // The lists must be filled before LoadValues runs, since it selects entries by index and an
    // index means nothing in an empty list.
    iniPath = cfg::StationIniPath();
    FillLists();
    LoadValues();
    return true;
}

void CYTControlParam::FillLists() {
    // The type list sorts; each entry keeps its file position as item data.
    ComboBox types(GetDlgItem(IDC_YT_TYPE).GetSafeHwnd());
    std::vector<std::string> custom = cfg::ReadListItems(cfg::Custom::kList);
    for (std::size_t pos = 0; pos < custom.size(); ++pos) {
        // AddString returns the place the entry got after sorting, which can differ from pos, so
        // the item data must be attached to that place. A negative result means nothing was added
        // and there is no entry to tag.
        int at = types.AddString(custom[pos]);
        if (at >= 0) {
            types.SetItemData(at, static_cast<DWORD_PTR>(pos));
        }
    }
    struct ListFill {
        int id;
        const cfg::ListSection& list;
    };
    const ListFill fills[] = {
        {IDC_YT_ADDRESS, cfg::Address::kList},     {IDC_YT_BAUDRATE, cfg::Baudrate::kList},
        {IDC_YT_DATABIT, cfg::Databit::kList},     {IDC_YT_STOPBIT, cfg::Stopbit::kList},
        {IDC_YT_HFLIP, cfg::Overturn::kList},      {IDC_YT_VFLIP, cfg::Overturn::kList},
        {IDC_YT_MOTORBEAT, cfg::MotorBeat::kList},
    };
    // Overturn::kList fills both flip boxes, so an index means the same for the horizontal and the
    // vertical flip.
    for (const ListFill& f : fills) {
        ComboBox combo(GetDlgItem(f.id).GetSafeHwnd());
        for (const std::string& item : cfg::ReadListItems(f.list)) {
            combo.AddString(item);
        }
    }
    ComboBox beats(GetDlgItem(IDC_YT_MOTORBEAT).GetSafeHwnd());
    // Applies only when the file's list gave no entry. The order matters: LoadValues selects index
    // 0 for "(4)" and index 1 for "(8)".
    if (beats.GetCount() == 0) {
        beats.AddString("(4)");
        beats.AddString("(8)");
    }
}

void CYTControlParam::LoadValues() {
    auto combo = [this](int id) { return ComboBox(GetDlgItem(id).GetSafeHwnd()); };
    const std::string custom = cfg::ReadText(yt::CurCustom, kReader);
    // A stored type name is the sign that settings were saved before. Without one, the boxes start
    // at their first entry and the speed block stays hidden; the angles, steps, flips and
    // self-check values further down are loaded in both cases.
    if (!custom.empty()) {
        SetDlgItemText(IDC_YT_TYPE, custom);
        SetDlgItemText(IDC_YT_ADDRESS, cfg::ReadText(yt::CurAddress, kReader));
        SetDlgItemText(IDC_YT_BAUDRATE, cfg::ReadText(yt::CurBaudrate, kReader));
        SetDlgItemText(IDC_YT_DATABIT, cfg::ReadText(yt::CurDatabit, kReader));
        SetDlgItemText(IDC_YT_STOPBIT, cfg::ReadText(yt::CurStopbit, kReader));
        combo(IDC_YT_MOTORBEAT).SetCurSel(cfg::ReadInt(yt::CurMotorBeatIndex, kReader));
        CheckDlgButton(IDC_YT_MOTORBEAT_ON,
                       cfg::IsOn(yt::bMotorBeat, kReader) ? BST_CHECKED : BST_UNCHECKED);
        // The beat text decides over the index read just before.
        const bool eight =
            cfg::ReadText(yt::CurMotorBeat, kReader).find("(8)") != std::string::npos;
        combo(IDC_YT_MOTORBEAT).SetCurSel(eight ? 1 : 0);
        // bSpeedSet counts only as exactly "true".
        CheckDlgButton(IDC_YT_SPEED_ON,
                       cfg::SwitchTest(cfg::Form::TrueExact, cfg::ReadText(yt::bSpeedSet, kReader))
                           ? BST_CHECKED
                           : BST_UNCHECKED);
        ApplySpeedGroup();
    } else {
        for (int id : {IDC_YT_TYPE, IDC_YT_ADDRESS, IDC_YT_BAUDRATE, IDC_YT_DATABIT, IDC_YT_STOPBIT,
                       IDC_YT_MOTORBEAT}) {
            combo(id).SetCurSel(0);
        }
        for (int id : kSpeedGroup) {
            GetDlgItem(id).ShowWindow(SW_HIDE);
        }
    }
    SetDlgItemText(IDC_YT_HANGLE, cfg::ReadText(yt::CurHorizontalAngle, kReader));
    SetDlgItemText(IDC_YT_VANGLE, cfg::ReadText(yt::CurVerticalAngle, kReader));
    SetDlgItemText(IDC_YT_HSTEPS, cfg::ReadText(yt::CurHorizontalSteps, kReader));
    SetDlgItemText(IDC_YT_VSTEPS, cfg::ReadText(yt::CurVerticalSteps, kReader));
    SetDlgItemText(IDC_YT_DATABIT, cfg::ReadText(yt::CurDatabit, kReader));
    combo(IDC_YT_HFLIP).SetCurSel(cfg::ReadInt(yt::CurHorizontalOverturn, kReader));
    combo(IDC_YT_VFLIP).SetCurSel(cfg::ReadInt(yt::CurVerticalOverturn, kReader));

    struct SelfCheck {
        int box, on, count;
        const cfg::Key &present, &enabled, &turns;
    };
    const SelfCheck sides[] = {
        {IDC_YT_VSELF, IDC_YT_VSELF_ON, IDC_YT_VCOUNT, yt::PTZMtVSelfCheck,
         yt::PTZMtVSelfCheckEnable, yt::PTZMtVCnt},
        {IDC_YT_HSELF, IDC_YT_HSELF_ON, IDC_YT_HCOUNT, yt::PTZMtHSelfCheck,
         yt::PTZMtHSelfCheckEnable, yt::PTZMtHCnt},
    };
    // Each level is read only when the one above it is on: the enable switch needs the ticked box,
    // and the turn count needs both. A count that parses to 0 is shown as an empty field, while
    // "25" appears as it stands.
    for (const SelfCheck& s : sides) {
        CheckDlgButton(s.box, cfg::IsOn(s.present, kReader) ? BST_CHECKED : BST_UNCHECKED);
        if (IsDlgButtonChecked(s.box) == BST_CHECKED) {
            CheckDlgButton(s.on, cfg::IsOn(s.enabled, kReader) ? BST_CHECKED : BST_UNCHECKED);
            if (IsDlgButtonChecked(s.on) == BST_CHECKED) {
                const std::string turns = cfg::ReadText(s.turns, kReader);
                SetDlgItemText(s.count, pl::str::AtoI(turns) == 0 ? std::string() : turns);
            }
        }
    }
    // Must come after the loop above, because it derives the enabled state from the boxes just
    // set.
    UpdateSelfCheckControls();
}

// Runs at load time and at each click on the speed box. It also refills the four speed fields from
// the file, whether shown or hidden, so typed text that was not saved gives way to the stored
// value.
void CYTControlParam::ApplySpeedGroup() {
    const bool show = IsDlgButtonChecked(IDC_YT_SPEED_ON) == BST_CHECKED;
    for (int id : kSpeedGroup) {
        GetDlgItem(id).ShowWindow(show ? SW_SHOW : SW_HIDE);
    }
    for (const SpeedField& f : kSpeeds) {
        SetDlgItemText(f.id, cfg::ReadText(f.key, kReader));
    }
}

void CYTControlParam::UpdateSelfCheckControls() {
    struct Side {
        int box, on, count, label;
    };
    for (const Side& s :
         {Side{IDC_YT_VSELF, IDC_YT_VSELF_ON, IDC_YT_VCOUNT, IDC_YT_VCOUNT_LABEL},
          Side{IDC_YT_HSELF, IDC_YT_HSELF_ON, IDC_YT_HCOUNT, IDC_YT_HCOUNT_LABEL}}) {
        const bool present = IsDlgButtonChecked(s.box) == BST_CHECKED;
        // The count needs both boxes. With the first box cleared and the second still ticked, the
        // second box, the count and its label are all disabled, yet the second box keeps its tick
        // for when the first is set again.
        const bool counted = present && IsDlgButtonChecked(s.on) == BST_CHECKED;
        GetDlgItem(s.on).EnableWindow(present);
        GetDlgItem(s.count).EnableWindow(counted);
        GetDlgItem(s.label).EnableWindow(counted);
    }
}

void CYTControlParam::OnTypeSelected() {
    ComboBox types(GetDlgItem(IDC_YT_TYPE).GetSafeHwnd());
    const int sel = types.GetCurSel();
    if (sel < 0) {
        return;
    }
    // Item data holds the 0-based file position, while types are numbered from 1. An entry that is
    // third in the file but sorted to the top has sel 0, item data 2 and so n = 3; using sel would
    // fetch another type's values.
    const int n = static_cast<int>(types.GetItemData(sel)) + 1;
    // Stored at the moment of selection, not by SaveAll, so it does not wait for OK.
    cfg::WriteInt(yt::CurSel, n);
    for (const TypeField& f : kTypeFields) {
        const std::string value = cfg::ReadText(f.key, n, kReader);
        // A type without a stored value for this field leaves the field's present text alone.
        if (!value.empty()) {
            SetDlgItemText(f.id, value);
        }
    }
}

// Returns false so that a check in SaveAll can show its message and leave in one statement.
bool CYTControlParam::Refuse(const char* message) {
    MessageBox(this, message, std::nullopt, MB_OK);
    return false;
}

bool CYTControlParam::SaveAll() {
    auto checked = [this](int id) { return IsDlgButtonChecked(id) == BST_CHECKED; };
    auto number = [this](int id) { return pl::str::AtoI(GetDlgItemText(id)); };
    auto selected = [this](int id) { return ComboBox(GetDlgItem(id).GetSafeHwnd()).GetCurSel(); };

    // Tested only when both boxes are ticked, the same condition under which the count is written
    // further down. A disabled count therefore cannot block OK.
    if (checked(IDC_YT_VSELF) && checked(IDC_YT_VSELF_ON) &&
        !InRange(number(IDC_YT_VCOUNT), kMinTurns, kMaxTurns)) {
        return Refuse("垂直方向转动次数 输入有误 (10 - 999) !!!");
    }
    if (checked(IDC_YT_HSELF) && checked(IDC_YT_HSELF_ON) &&
        !InRange(number(IDC_YT_HCOUNT), kMinTurns, kMaxTurns)) {
        return Refuse("水平方向转动次数 输入有误 (10 - 999) !!!");
    }

    cfg::WriteText(yt::CurCustom, GetDlgItemText(IDC_YT_TYPE));
    cfg::WriteText(yt::CurAddress, GetDlgItemText(IDC_YT_ADDRESS));
    cfg::WriteText(yt::CurBaudrate, GetDlgItemText(IDC_YT_BAUDRATE));
    cfg::WriteText(yt::CurDatabit, GetDlgItemText(IDC_YT_DATABIT));
    cfg::WriteText(yt::CurStopbit, GetDlgItemText(IDC_YT_STOPBIT));
    cfg::WriteSwitch(yt::bMotorBeat, checked(IDC_YT_MOTORBEAT_ON));
    // The beat is stored as text and as index; on loading, the text has the last word.
    cfg::WriteText(yt::CurMotorBeat, GetDlgItemText(IDC_YT_MOTORBEAT));
    cfg::WriteInt(yt::CurMotorBeatIndex, selected(IDC_YT_MOTORBEAT));
    cfg::WriteSwitch(yt::bSpeedSet, checked(IDC_YT_SPEED_ON));

    for (const SpeedField& f : kSpeeds) {
        const std::string text = GetDlgItemText(f.id);
        // An empty speed is accepted and stored empty. Otherwise 0 to 1000 passes and 1001 is
        // refused. What gets stored is the text as typed, not the parsed number.
        if (!text.empty() && !InRange(pl::str::AtoI(text), 0, kMaxSpeed)) {
            return Refuse(f.message);
        }
        cfg::WriteText(f.key, text);
    }
    struct Checked {
        int id;
        const cfg::Key& key;
        int high;  // -1: no upper limit
        const char* message;
    };
    const Checked limits[] = {
        {IDC_YT_HANGLE, yt::CurHorizontalAngle, kMaxAngle, "左右转动角度输入有误!!!"},
        {IDC_YT_VANGLE, yt::CurVerticalAngle, kMaxAngle, "上下转动角度输入有误!!!"},
        {IDC_YT_HSTEPS, yt::CurHorizontalSteps, -1, "左右转动步数输入有误!!!"},
        {IDC_YT_VSTEPS, yt::CurVerticalSteps, -1, "上下转动步数输入有误!!!"},
    };
    for (const Checked& c : limits) {
        const std::string text = GetDlgItemText(c.id);
        const int value = pl::str::AtoI(text);
        // A negative high switches off the upper test: 5000 steps pass, whereas an angle of 360
        // passes and 361 is refused. Empty text skips the check and is stored empty.
        if (!text.empty() && (value < 0 || (c.high >= 0 && value > c.high))) {
            return Refuse(c.message);
        }
        cfg::WriteText(c.key, text);
    }

    cfg::WriteInt(yt::CurHorizontalOverturn, selected(IDC_YT_HFLIP));
    cfg::WriteInt(yt::CurVerticalOverturn, selected(IDC_YT_VFLIP));
    cfg::WriteSwitch(yt::PTZMtVSelfCheck, checked(IDC_YT_VSELF));
    // Mirrors the nesting in LoadValues. With the box cleared, the stored enable switch and turn
    // count are left untouched rather than reset.
    if (checked(IDC_YT_VSELF)) {
        cfg::WriteSwitch(yt::PTZMtVSelfCheckEnable, checked(IDC_YT_VSELF_ON));
        if (checked(IDC_YT_VSELF_ON)) {
            cfg::WriteText(yt::PTZMtVCnt, GetDlgItemText(IDC_YT_VCOUNT));
        }
    }
    cfg::WriteSwitch(yt::PTZMtHSelfCheck, checked(IDC_YT_HSELF));
    if (checked(IDC_YT_HSELF)) {
        cfg::WriteSwitch(yt::PTZMtHSelfCheckEnable, checked(IDC_YT_HSELF_ON));
        if (checked(IDC_YT_HSELF_ON)) {
            cfg::WriteText(yt::PTZMtHCnt, GetDlgItemText(IDC_YT_HCOUNT));
        }
    }
    return true;
}

// When SaveAll refuses, the dialog stays open with the entered texts so the operator can correct
// them.
void CYTControlParam::OnOK() {
    if (SaveAll()) {
        EndDialog(IDOK);
    }
}

// Writes none of the fields. The notice is posted, not sent, so closing does not wait for the
// owner to handle it.
void CYTControlParam::OnCancel() {
    pl::ui::PostMessage(owner_, WM_PTZ_PARAM_CLOSED, 0, 0);
    EndDialog(IDCANCEL);
}
