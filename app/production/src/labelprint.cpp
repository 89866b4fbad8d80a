// Label printing of a passed camera (see production/labelprint.h).
#include "production/labelprint.h"

#include <cstring>

#include "common/logfile.h"
#include "labelbinding.h"
#include "pl/path.h"
#include "pl/str.h"
#include "pl/time.h"
#include "pl/usermessage.h"
#include "pl/win.h"
#include "production/factory.h"
#include "production/iccid.h"
#include "production/idcollect.h"
#include "production/labelnum.h"
#include "production/productionsession.h"
#include "settings/stationini.h"

namespace {

constexpr char kInvalidLabelValue[] = "标签模板名称无效";

enum class Shown { kNothing, kBox, kFinish };

// Every failure of a print: the failed list, the window log, the library
// unloaded, then its box or the camera's failed finish.
LabelResult FailLabel(ProductionSession& s, LabelLibrary& library, const std::string& text,
                      Shown shown) {
    s.AddOverlayText(text, 0);
    s.ChannelLog(text);
    library.Unload();
    if (shown == Shown::kBox) {
        s.Box(text, "", pl::MB_OK);
    } else if (shown == Shown::kFinish) {
        s.FinishFailed();
        return LabelResult::kFailedFinished;
    }
    return LabelResult::kFailed;
}

std::string SerialLast10(const std::string& serial) {
    return serial.size() > 10 ? serial.substr(serial.size() - 10) : serial;
}

// A print the main window's flow ends without a word (no ID, no library,
// no serial typed in).
LabelResult EndQuietly(LabelLibrary& library) {
    library.Unload();
    return LabelResult::kFailed;
}

void ShowIdentityLine(ProductionSession& s) {
    if (s.fields.mainWindow) {
        s.ShowStatus("\r\nICCID:" + s.label.iccid);
        s.ShowStatus("\r\nIMEI:" + s.label.imei);
        return;
    }
    if (!s.label.iccid.empty() || !s.label.imei.empty()) {
        s.ShowStatus("\r\nIMEI:" + s.label.imei + "  ICCID:" + s.label.iccid);
    }
}

}  // namespace

bool LabelLibrary::Load(std::string& failure) {
    library_ = pl::Library::Load("VornReport.dll");
    if (library_ == nullptr) {
        failure = "打印控件加载异常";
        return false;
    }
    print_ = library_->GetProc<PrintReportFn>("PrintReport");
    if (print_ == nullptr) {
        library_.reset();
        failure = "打印控件调用异常";
        return false;
    }
    return true;
}

int LabelLibrary::Print(ProductionSession& s, const std::string& data, const std::string& labelName,
                        const std::string& templatePath) {
    const int result = print_(data.c_str(), labelName.c_str(), templatePath.c_str());
    if (result != 0) {
        // The library logged the cause in the main log; the operator sees at
        // the label prompt why no label came out and may reprint.
        const std::string line =
            "标签打印异常，错误码：" + std::to_string(result) + "，模板：" + templatePath;
        s.ShowStatus(line);
        // The main window's status box is not logged: the line goes to the
        // main log as well.
        if (s.fields.mainWindow) {
            s.ChannelLog(line);
        }
    }
    return result;
}

void CheckLabelLock(ProductionSession& s, const char* operation) {
    // The main window's flow prints alone and takes no label lock.
    if (!s.fields.mainWindow && !s.HoldsLabelPrintLock()) {
        s.ChannelLog(std::string(operation) + "：调用者未持有标签打印锁");
    }
}

LabelResult PrintLabel(ProductionSession& s, std::string serial, int mode) {
    // The main window reads its label index at each print and ends a print
    // without an ID or library silently.
    const bool mainWindow = s.fields.mainWindow;
    if (mainWindow) {
        s.fields.labelPrintIndex = cfg::ReadInt(cfg::NewParam::lablePrintIndex, cfg::kProduction);
    }
    if (s.fields.labelPrintIndex == 0) {
        return LabelResult::kPrinted;
    }
    CheckLabelLock(s, "PrintLabel");
    LabelLibrary library;
    if (serial.empty()) {
        return mainWindow ? EndQuietly(library)
                          : FailLabel(s, library, "TaviID为空", Shown::kNothing);
    }
    std::string failure;
    if (!library.Load(failure)) {
        return mainWindow ? EndQuietly(library) : FailLabel(s, library, failure, Shown::kNothing);
    }

    std::string raw =
        cfg::ReadText(cfg::LablePrint::lable, s.fields.labelPrintIndex, cfg::kProduction);
    if (raw.empty()) {
        raw = cfg::ReadText(cfg::LablePrint::lable, s.fields.labelPrintIndex, cfg::kProduction);
    }
    // The value becomes a file name below ReportTbl: never one outside it.
    if (!raw.empty() && !pl::IsSafeFileNamePart(raw)) {
        return FailLabel(s, library, kInvalidLabelValue, Shown::kNothing);
    }
    const std::string labelName = LabelNameOf(raw);
    const std::string templatePath = LabelTemplatePath(cfg::ProgramFolder(), raw);
    int family = LabelFamily(labelName);
    if (mainWindow && family == 4) {
        family = 5;  // the main window has no "_label" family
    }

    const std::string callerSerial = serial;
    if (labelName.find("DLW_IPC") == std::string::npos && !s.label.chipSerial.empty()) {
        serial = s.label.chipSerial;
    }
    s.SetFactoryServerFlag(false);
    s.SetFactoryServerText("");

    LabelTexts t;
    t.prefix = s.label.odmLink.empty() ? std::string() : s.label.odmLink + "?p=";
    t.shortId = ShortId(serial);
    std::string data;
    if (mode != 0) {
        t.extendId = MakeExtendedId(s, SerialLast10(serial));
        data = BuildShortFormData(t.extendId, t.shortId, labelName);
    } else {
        if (family != 3) {
            t.extendId = MakeExtendedId(s, SerialLast10(serial));
        }
        switch (family) {
            case 1: {
                const int printType =
                    cfg::ReadInt(cfg::VORNIPC_PrintInfo::PrintType, cfg::kLabelFamily1);
                if (printType == 0) {
                    t.brandSerial = s.AskBrandSerial();
                    if (t.brandSerial.empty()) {
                        return mainWindow
                                   ? EndQuietly(library)
                                   : FailLabel(s, library, "打标失败TAviID为空", Shown::kNothing);
                    }
                } else if (printType == 1) {
                    t.brandSerial = GetFuselageMarkSn(s);
                    if (t.brandSerial.empty()) {
                        return FailLabel(s, library, "品牌入库流水号请求失败", Shown::kFinish);
                    }
                } else {
                    // After 9999 of a day, or when Quorvex.ini cannot keep
                    // the count, the counter refuses: a repeated serial on
                    // a label would be worse than no label.
                    std::string refusal;
                    t.brandSerial = NextPrintSn(s, &refusal);
                    if (t.brandSerial.empty()) {
                        return FailLabel(s, library, refusal, Shown::kNothing);
                    }
                }
                s.ShowStatus("\r\nSN:" + t.brandSerial);
                break;
            }
            case 2: {
                if (s.label.iccid.empty() || s.label.imei.empty()) {
                    Module4GRecord record{};
                    if (s.Read4GModuleInfo(record) != 0) {
                        return FailLabel(s, library, "获取设备4G卡 ICCID IMEI 失败,请重试!!!",
                                         Shown::kBox);
                    }
                    s.label.iccid.assign(record.iccid, strnlen(record.iccid, sizeof record.iccid));
                    s.label.moduleMaker.assign(record.module,
                                               strnlen(record.module, sizeof record.module));
                    s.label.imei.assign(record.imei, strnlen(record.imei, sizeof record.imei));
                    // The main window knows no UKELINK rule: 20 characters.
                    if (!IsValidIccid(s.label.iccid,
                                      mainWindow ? std::string() : s.label.moduleMaker)) {
                        return FailLabel(s, library, "获取设备4G卡ICCID错误!!!", Shown::kBox);
                    }
                    if (s.label.imei.empty()) {
                        return FailLabel(s, library, "获取设备4G卡IMEI错误!!!", Shown::kBox);
                    }
                }
                ShowIdentityLine(s);
                break;
            }
            case 3: {
                const std::string host = cfg::ReadText(cfg::QrCodeService::Host, cfg::kProduction);
                // A label whose QR code leads nowhere is lost work on the line.
                if (host.empty()) {
                    return FailLabel(s, library, "二维码服务地址未配置", Shown::kNothing);
                }
                t.chipSerial = s.label.chipSerial;
                t.serial = callerSerial;
                t.qrLink = QrCodeLink(host, callerSerial, s.label.chipSerial);
                break;
            }
            default:
                break;
        }
        t.iccid = s.label.iccid;
        t.imei = s.label.imei;
        if (family == 4) {
            t.model = s.fields.model;
            t.sessionSerial = s.fields.serialNumber;
            t.wiredMac = s.fields.wiredMac;
            t.wirelessMac = s.fields.wirelessMac;
            t.date = pl::FormatLocalTime("%Y.%m.%d");
        }
        data = BuildLabelData(family, t);
        if (family == 4) {
            WriteSessionLog(s.fields.windowIndex, "sn: " + serial + " = 标签打印：" + data);
            ShowIdentityLine(s);
        }
        if (family != 3) {
            s.label.labelId = t.extendId.empty() ? t.shortId : t.extendId;
        }
    }

    if (!s.PrintAllowed()) {
        library.Unload();
        return LabelResult::kPrinted;
    }
    if (mainWindow) {
        // A 4G label's card is registered first; then its ICCID is used up.
        if (family == 2) {
            if (!UploadIccidImei(s, t.shortId, s.label.iccid, s.label.imei)) {
                return FailLabel(s, library, "ICCID IMEI 上传服务器失败", Shown::kFinish);
            }
            s.label.iccid.clear();
        }
    } else if (s.label.test4G) {
        if (!SubmitIdIccidImei(s, t.shortId, s.label.iccid, s.label.imei)) {
            return FailLabel(s, library, "上传ICCID IMEI失败", Shown::kFinish);
        }
    }
    // A refused customisation fails the camera whether or not the 4G test
    // runs: printing nothing and reporting success would pass it unlabelled.
    if (!SubmitCustomBrand(s, t.shortId, t.brandSerial)) {
        return FailLabel(s, library, "TAviID定制失败", Shown::kFinish);
    }
    library.Print(s, data, labelName, templatePath);
    library.Unload();
    return LabelResult::kPrinted;
}
