// Dialog template 167: the prompt-voice window (CustomVoiceDlg).
#pragma once

#include "pl/ui/templates.h"

namespace settings::res {

inline constexpr int IDD_CUSTOM_VOICE = 167;
inline constexpr int IDC_CV_LANGUAGE = 1425;
inline constexpr int IDC_CV_LBL_LANGUAGE = 1478;
inline constexpr int IDC_CV_ONEKEY = 1480;

// Row r (0-16): its box, path box and browse button.
inline constexpr int kVoiceBoxIds[17] = {1426, 1427, 1428, 1429, 1430, 1431, 1432, 1433, 1434,
                                         1442, 1435, 1436, 1437, 1438, 1439, 1440, 1441};
inline constexpr int VoicePathId(int row) {
    return 1444 + row;
}
inline constexpr int VoiceBrowseId(int row) {
    return 1461 + row;
}

extern const pl::ui::DialogTemplate kCustomVoiceDialog;

}  // namespace settings::res
