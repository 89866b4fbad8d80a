// Dialog templates of the operator prompts (ids as the station's resources
// number them) and their control ids.
#pragma once

#include "pl/ui/templates.h"

namespace prompts::res {

// Controls shared by several templates.
inline constexpr int IDC_COUNTDOWN_LABEL = 1051;
inline constexpr int IDC_COUNTDOWN_VALUE = 1049;
inline constexpr int IDC_TIPS_MESSAGE = 1177;

// From here on the ids are grouped by the dialog that uses them, and the numbers follow no order.
// Take a new id by checking the whole list, since neighbouring lines do not show which numbers are
// free.
inline constexpr int IDC_AUDIO_QUESTION = 1153;
inline constexpr int IDC_AUDIO_NOTE = 1215;
inline constexpr int IDC_AUDIO_REPLAY = 1082;
inline constexpr int IDC_LED_QUESTION = 1229;
inline constexpr int IDC_IRCUT_NOTE = 1227;
inline constexpr int IDC_IRCUT_LABEL = 1228;
inline constexpr int IDC_IRCUT_VALUE = 1145;
inline constexpr int IDC_YT_QUESTION = 1363;
inline constexpr int IDC_YT_MANUAL = 1333;
inline constexpr int IDC_YT_ONEKEY = 1368;
inline constexpr int IDC_QR_PICTURE = 1410;
inline constexpr int IDC_RETEST_TEXT = 1362;
inline constexpr int IDC_LABEL_ID = 1331;
// A single click on this line asks for another label. IDC_LABEL_REPRINT_HIDDEN leads to the same
// action, but is wired to a double click.
inline constexpr int IDC_LABEL_REPRINT = 1353;
inline constexpr int IDC_LABEL_FULLSCREEN = 1339;
inline constexpr int IDC_LABEL_REPRINT_HIDDEN = 1330;
inline constexpr int IDC_CHECKID_LABEL = 1221;
inline constexpr int IDC_CHECKID_EDIT = 1213;
inline constexpr int IDC_BRANDSN_PROMPT = 1222;
inline constexpr int IDC_BRANDSN_LABEL = 1223;
inline constexpr int IDC_BRANDSN_EDIT = 1192;
inline constexpr int IDC_BRANDSN_MESSAGE = 1194;
inline constexpr int IDC_SN_LABEL = 1225;
inline constexpr int IDC_SN_EDIT = 1013;
inline constexpr int IDC_SN_FULLSCREEN = 1338;
inline constexpr int IDC_SN_HINT = 1224;
// This is the same number as the standard Windows IDABORT button, next to IDOK (1) and IDCANCEL
// (2), so no other button of the light dialog may use 3.
inline constexpr int IDC_LIGHT_BUTTON = 3;
inline constexpr int IDC_LIGHT_NOTE = 1240;
inline constexpr int IDC_LIGHT_NOTE2 = 1241;
inline constexpr int IDC_LIGHT_ERROR = 1290;
inline constexpr int IDC_LIGHT_ONEKEY = 1367;
// The three text lines hold fixed instructions set once when the battery dialog opens. Progress
// and outcome go to IDC_BATTERY_RESULT instead.
inline constexpr int IDC_BATTERY_TEXT1 = 1216;
inline constexpr int IDC_BATTERY_TEXT2 = 1217;
inline constexpr int IDC_BATTERY_TEXT3 = 1218;
// Has the same value as IDC_TIPS_MESSAGE. This works because a control id is looked up within one
// dialog window, so it must be unique in its own template but not across templates.
inline constexpr int IDC_BATTERY_RESULT = 1177;
inline constexpr int IDC_PTZ_UP = 1083;
inline constexpr int IDC_PTZ_DOWN = 1087;
inline constexpr int IDC_PTZ_LEFT = 1090;
inline constexpr int IDC_PTZ_RIGHT = 1095;
inline constexpr int IDC_PTZ_ZOOMIN = 1187;
inline constexpr int IDC_PTZ_ZOOMOUT = 1190;
inline constexpr int IDC_PTZ_CTRL_GROUP = 1257;
inline constexpr int IDC_PTZ_RESULT_GROUP = 1258;
inline constexpr int IDC_PTZ_AF_GROUP = 1260;
inline constexpr int IDC_PTZ_ZOOM_LABEL = 1259;
inline constexpr int IDC_PTZ_AFINIT = 1248;
inline constexpr int IDC_PTZ_STATUS = 1279;
inline constexpr int IDC_PTZ_RETEST = 1311;
inline constexpr int IDC_PTZ_TOGGLE = 1329;
inline constexpr int IDC_PTZ_QUICK = 1369;

// The number after each template is its resource id. The declarations are not sorted by it, so
// compare the whole column before giving a new template a number. A dialog class passes its
// template to the CTipsDialog constructor, as CBatteryTest does with kBatteryDialog.
extern const pl::ui::DialogTemplate kAudioDialog;         // 130
extern const pl::ui::DialogTemplate kLedDialog;           // 134
extern const pl::ui::DialogTemplate kIrCutDialog;         // 137
extern const pl::ui::DialogTemplate kPtzResultDialog;     // 156
extern const pl::ui::DialogTemplate kTipsBoxDialog;       // 158
extern const pl::ui::DialogTemplate kQrCodeDialog;        // 165
extern const pl::ui::DialogTemplate kRetestDialog;        // 155
extern const pl::ui::DialogTemplate kLabelDialog;         // 154
extern const pl::ui::DialogTemplate kCheckLabelIdDialog;  // 150
extern const pl::ui::DialogTemplate kBrandSnDialog;       // 148
extern const pl::ui::DialogTemplate kSnEntryDialog;       // 144
extern const pl::ui::DialogTemplate kLightDialog;         // 141
extern const pl::ui::DialogTemplate kBatteryDialog;       // 143
extern const pl::ui::DialogTemplate kPtzDialog;           // 138

}  // namespace prompts::res
