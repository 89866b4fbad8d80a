// legacy/legacycontrols.h - the controls of the main window's template that
// belong to its single-camera flow. All are created hidden and disabled (the
// valid-area line 1055 and the PIR text 1227 come with the window itself);
// the flow enables some of them but never shows one.
#pragma once

namespace legacy {

inline constexpr int IDC_STATUS_BOX = 1014;     // multi-line edit: the flow's status lines
inline constexpr int IDC_RESULT_BOX = 1041;     // "检测结果："
inline constexpr int IDC_DEVICE_ID_BOX = 1029;  // "设备ID:"
inline constexpr int IDC_VERSION_BOX = 1035;    // "设备版本："
inline constexpr int IDC_CURRENT_IP = 1204;     // "当前设备IP:"
inline constexpr int IDC_TEST_CONFIG = 1060;    // "检测配置"
inline constexpr int IDC_RETEST_FAILED = 1081;  // "失败项测试"
inline constexpr int IDC_DEFAULT_AREA = 1053;   // "默认有效区域"
inline constexpr int IDC_APPLY_AREA = 1054;     // "生效"
inline constexpr int IDC_NEXT_ITEM = 1050;      // "检测下一项"
inline constexpr int IDC_BUTTON_1157 = 1157;
inline constexpr int IDC_BUTTON_1163 = 1163;
inline constexpr int IDC_PICTURE_TEST = 1164;  // "图像异常测试"
inline constexpr int IDC_AREA_TEXT = 1058;
inline constexpr int IDC_VALID_AREA_LINE = 1055;
inline constexpr int IDC_MAKER_TEXT = 1305;
inline constexpr int IDC_DEALER_TEXT = 1306;
inline constexpr int IDC_PASS_COUNT = 1308;  // "合格数："
inline constexpr int IDC_STATIC_1178 = 1178;
inline constexpr int IDC_STATIC_1203 = 1203;
inline constexpr int IDC_PIR_COUNT = 1227;  // "PIR:"

// The timers of the flow's step countdowns on the main window (1000 ms).
inline constexpr int kCountdownTimers = 3;  // ids 0, 1, 2
inline constexpr unsigned kCountdownMs = 1000;

}  // namespace legacy
