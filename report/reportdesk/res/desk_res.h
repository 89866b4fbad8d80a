// Reportdesk's dialog templates and control ids: the small main form that
// takes dropped files, the designer window and its page settings.
#pragma once

#include "pl/ui/templates.h"

namespace reportdesk::res {

// Gives the numbers by which the dialogs and their controls are addressed and declares the three
// templates built from them. A template entry and the code that reads or fills the control must
// use the same constant, which is the only link between the two. No control number occurs twice,
// even across dialogs, so an id alone tells which control is meant. Main form, designer and page
// settings have separate ranges starting at 1000, 1101 and 1201.
inline constexpr int IDD_MAIN_FORM = 100;
inline constexpr int IDD_DESIGNER = 101;
inline constexpr int IDD_PAGE_SETUP = 102;

// The main form.
inline constexpr int IDC_FORM_HINT = 1000;

// The designer: tool row.
inline constexpr int IDC_OPEN = 1101;
// The tool row runs from 1101 to 1116 and the panel starts at 1120, which leaves 1117 to 1119 free
// for further tools.
inline constexpr int IDC_SAVE = 1102;
inline constexpr int IDC_SAVEAS = 1103;
inline constexpr int IDC_UNDO = 1104;
inline constexpr int IDC_REDO = 1105;
inline constexpr int IDC_ADD_TEXT = 1106;
inline constexpr int IDC_ADD_BARCODE = 1107;
inline constexpr int IDC_ADD_QR = 1108;
inline constexpr int IDC_ADD_LINE = 1109;
inline constexpr int IDC_ADD_RECT = 1110;
inline constexpr int IDC_ADD_PICTURE = 1111;
inline constexpr int IDC_DELETE = 1112;
inline constexpr int IDC_PAGE_SETUP = 1113;
inline constexpr int IDC_ZOOM_LABEL = 1114;
inline constexpr int IDC_ZOOM = 1115;
inline constexpr int IDC_FRAMES = 1116;

// The designer: property panel.
inline constexpr int IDC_PANEL_GROUP = 1120;
// Labels have ids of their own beside the fields they describe, so code can address a caption
// separately from its input.
inline constexpr int IDC_PAGE_LABEL = 1121;
inline constexpr int IDC_PAGE = 1122;
inline constexpr int IDC_OBJECT_LABEL = 1123;
inline constexpr int IDC_OBJECT = 1124;
inline constexpr int IDC_BOX_LABEL = 1125;
inline constexpr int IDC_LEFT_LABEL = 1126;
inline constexpr int IDC_LEFT = 1127;
inline constexpr int IDC_TOP_LABEL = 1128;
inline constexpr int IDC_TOP = 1129;
inline constexpr int IDC_WIDTH_LABEL = 1130;
inline constexpr int IDC_WIDTH = 1131;
inline constexpr int IDC_HEIGHT_LABEL = 1132;
inline constexpr int IDC_HEIGHT = 1133;
inline constexpr int IDC_TEXT_LABEL = 1134;
inline constexpr int IDC_TEXT = 1135;
// Tells whether the content box holds an expression or plain text, the choice that
// DesignDocument::SetText takes as isExpression.
inline constexpr int IDC_IS_EXPR = 1136;
inline constexpr int IDC_FONT_LABEL = 1137;
inline constexpr int IDC_FONT = 1138;
inline constexpr int IDC_SIZE_LABEL = 1139;
inline constexpr int IDC_FONT_SIZE = 1140;
inline constexpr int IDC_BOLD = 1141;
inline constexpr int IDC_ITALIC = 1142;
inline constexpr int IDC_HALIGN_LABEL = 1143;
inline constexpr int IDC_HALIGN = 1144;
inline constexpr int IDC_VALIGN_LABEL = 1145;
inline constexpr int IDC_VALIGN = 1146;
inline constexpr int IDC_ROTATION_LABEL = 1147;
inline constexpr int IDC_ROTATION = 1148;
inline constexpr int IDC_WORDWRAP = 1149;
inline constexpr int IDC_CODE_LABEL = 1150;
inline constexpr int IDC_CODE_TYPE = 1151;
inline constexpr int IDC_SHOW_TEXT = 1152;
inline constexpr int IDC_HIDE_EMPTY = 1153;
inline constexpr int IDC_LEVEL_LABEL = 1154;
inline constexpr int IDC_ERROR_LEVEL = 1155;
inline constexpr int IDC_CODE_ZOOM_LABEL = 1156;
inline constexpr int IDC_CODE_ZOOM = 1157;
inline constexpr int IDC_APPLY = 1158;
inline constexpr int IDC_OBJECT_ERROR = 1159;
inline constexpr int IDC_STATUS = 1160;
// Set apart from the panel, whose last id is 1160; 1161 to 1169 are unused, so panel controls can
// be added without renumbering.
inline constexpr int IDC_CANVAS = 1170;

// Page settings.
inline constexpr int IDC_PAPER_GROUP = 1201;
// Page settings end at 1236. The dialog's OK and Cancel have no entry here, as they use the
// platform's ids.
inline constexpr int IDC_PAPER_W_LABEL = 1202;
inline constexpr int IDC_PAPER_W = 1203;
inline constexpr int IDC_PAPER_H_LABEL = 1204;
inline constexpr int IDC_PAPER_H = 1205;
inline constexpr int IDC_MARGIN_L_LABEL = 1206;
inline constexpr int IDC_MARGIN_L = 1207;
inline constexpr int IDC_MARGIN_T_LABEL = 1208;
inline constexpr int IDC_MARGIN_T = 1209;
inline constexpr int IDC_MARGIN_R_LABEL = 1210;
inline constexpr int IDC_MARGIN_R = 1211;
inline constexpr int IDC_MARGIN_B_LABEL = 1212;
inline constexpr int IDC_MARGIN_B = 1213;
inline constexpr int IDC_PRINT_GROUP = 1214;
inline constexpr int IDC_PRINTER_LABEL = 1215;
inline constexpr int IDC_PRINTER = 1216;
inline constexpr int IDC_DPI_LABEL = 1217;
inline constexpr int IDC_DPI = 1218;
inline constexpr int IDC_OFFSET_X_LABEL = 1219;
inline constexpr int IDC_OFFSET_X = 1220;
inline constexpr int IDC_OFFSET_Y_LABEL = 1221;
inline constexpr int IDC_OFFSET_Y = 1222;
inline constexpr int IDC_COPIES_LABEL = 1223;
inline constexpr int IDC_COPIES = 1224;
inline constexpr int IDC_PRINTER_NOTE = 1225;
inline constexpr int IDC_VAR_GROUP = 1226;
inline constexpr int IDC_PREVIEW_SN_LABEL = 1227;
inline constexpr int IDC_PREVIEW_SN = 1228;
inline constexpr int IDC_PREVIEW_MODEL_LABEL = 1229;
inline constexpr int IDC_PREVIEW_MODEL = 1230;
inline constexpr int IDC_VAR_NAME_LABEL = 1231;
inline constexpr int IDC_VAR_NAME = 1232;
inline constexpr int IDC_VAR_VALUE_LABEL = 1233;
inline constexpr int IDC_VAR_VALUE = 1234;
inline constexpr int IDC_VAR_SET = 1235;
inline constexpr int IDC_VAR_NOTE = 1236;

// These extern declarations must be seen where the templates are defined: a const object at
// namespace scope otherwise has internal linkage, and other source files that use it would fail to
// link.
extern const pl::ui::DialogTemplate kMainForm;
extern const pl::ui::DialogTemplate kDesigner;
extern const pl::ui::DialogTemplate kPageSetup;

}  // namespace reportdesk::res
