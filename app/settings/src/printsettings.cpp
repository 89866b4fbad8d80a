// LoadPrintSettings (settings/printsettings.h).
#include "settings/printsettings.h"

#include "settings/stationini.h"

namespace cfg {

// Copies the label printing settings from the station file into the caller's CCheckOptions,
// leaving its other members alone. Every read is made as kSettingsWnd, so that reader's defaults
// and length limits apply. The reads do not depend on each other, and their order carries no
// meaning.
void LoadPrintSettings(CCheckOptions& r) {
    namespace k = IPCChecParam;
    r.LabelPrinterModel = ReadText(k::LabelPrinterModel, kSettingsWnd);
    r.sPrintDevModel = ReadText(k::sPrintDevModel, kSettingsWnd);
    r.sRightstr = ReadText(k::sRightstr, kSettingsWnd);
    // The one value fetched as a number; sizes and positions stay text, so converting them is left
    // to whoever uses them.
    r.bPrintPaperIndex = ReadInt(k::bPrintPaperIndex, kSettingsWnd);
    r.iBarcodeHeight = ReadText(k::iBarcodeHeight, kSettingsWnd);
    r.iLabelHeight = ReadText(k::iLabelHeight, kSettingsWnd);
    r.iLabelWeight = ReadText(k::iLabelWeight, kSettingsWnd);
    r.iWordHeight = ReadText(k::iWordHeight, kSettingsWnd);
    r.iWordWeight = ReadText(k::iWordWeight, kSettingsWnd);
    r.GBarCodepx = ReadText(k::GBarCodepx, kSettingsWnd);
    r.GBarCodepy = ReadText(k::GBarCodepy, kSettingsWnd);
    r.GWordpx = ReadText(k::GWordpx, kSettingsWnd);
    r.GWordpy = ReadText(k::GWordpy, kSettingsWnd);
    r.GModelwordpx = ReadText(k::GModelwordpx, kSettingsWnd);
    r.GModelwordpy = ReadText(k::GModelwordpy, kSettingsWnd);
    r.GDevModelpx = ReadText(k::GDevModelpx, kSettingsWnd);
    r.GDevModelpy = ReadText(k::GDevModelpy, kSettingsWnd);
}

}  // namespace cfg
