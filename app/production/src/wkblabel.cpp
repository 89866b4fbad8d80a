// The WKB line's label printing and its printer-logo record (see
// production/labelprint.h).
#include "common/httpclient.h"
#include "common/logfile.h"
#include "labelbinding.h"
#include "pl/path.h"
#include "pl/time.h"
#include "production/factory.h"
#include "production/idcollect.h"
#include "production/labelnum.h"
#include "production/labelprint.h"
#include "production/productionsession.h"
#include "production/wmacburn.h"
#include "settings/stationini.h"

// Prints the label for one serial and, on a WKB line, reports the print to the factory server. The
// template name comes from the station settings and, with the mode and the WKB switch, selects a
// label family, which decides the texts needed before printing. The server record follows the
// print, so a failed record leaves a label already printed. An empty serial fails, while a print
// index of 0 counts as printed with nothing done.
LabelResult PrintLabelForSn(ProductionSession& s, std::string serial, int mode) {
    if (serial.empty()) {
        return LabelResult::kFailed;
    }
    if (s.fields.labelPrintIndex == 0) {
        return LabelResult::kPrinted;
    }
    CheckLabelLock(s, "PrintLabelForSn");
    LabelLibrary library;
    std::string failure;
    if (!library.Load(failure)) {
        return LabelResult::kFailed;  // the passed finish shows "标签打印失败"
    }
    const std::string raw =
        cfg::ReadText(cfg::LablePrint::lable, s.fields.labelPrintIndex, cfg::kProduction);
    // The value becomes a file name below ReportTbl: never one outside it.
    if (!raw.empty() && !pl::IsSafeFileNamePart(raw)) {
        const std::string text = "标签模板名称无效";
        s.AddOverlayText(text, 0);
        WriteChannelLog(s.fields.windowIndex, text.c_str());
        return LabelResult::kFailed;
    }
    const std::string templatePath = LabelTemplatePath(cfg::ProgramFolder(), raw);
    const bool wkb = cfg::ReadInt(cfg::NewParam::bWKB, cfg::kProduction) == 1;

    WkbTexts t;
    t.labelName = raw;
    t.shortId = ShortId(serial);
    t.callerSerial = serial;
    t.burned = s.label.burned;
    t.imei = s.label.imei;
    t.iccid = s.label.iccid;
    t.date = pl::FormatLocalTime("%Y.%m.%d");
    t.tuya = cfg::ReadInt(cfg::NewParam::bTUYA, cfg::kProduction) == 1;
    const int family = WkbFamily(raw, mode != 0, wkb);
    // Family 2 alone needs a brand serial, typed by the operator when PrintType is 0 and otherwise
    // taken from NextPrintSn. An empty one ends the print here.
    if (family == 2) {
        if (cfg::ReadInt(cfg::VORNIPC_PrintInfo::PrintType, cfg::kLabelFamily2) == 0) {
            t.brandSerial = s.AskBrandSerial();
        } else {
            t.brandSerial = NextPrintSn(s);
        }
        if (t.brandSerial.empty()) {
            return LabelResult::kFailed;
        }
        s.ShowStatus("\r\nSN:" + t.brandSerial);
    }
    // Family 5 needs the burned serial or both MACs. With no serial and just a wired MAC it is
    // refused; with no serial but both MACs it prints.
    if (family == 5 && t.burned.sn.empty() &&
        (t.burned.wiredMac.empty() || t.burned.wirelessMac.empty())) {
        s.ShowStatus("打印数据为空，请检查！！");
        return LabelResult::kFailed;
    }
    const std::string data = BuildWkbData(family, t);
    library.Print(s, data, family == 5 ? std::string() : raw, templatePath);
    library.Unload();

    // The record carries the burned serial, not the one passed in.
    if (wkb && !RecordPrinterLogo(s, t.burned.sn)) {
        const std::string text = "上传机身标打印记录失败";
        s.AddOverlayText(text, 0);
        WriteChannelLog(s.fields.windowIndex, text.c_str());
        // The unit is finished as failed here, so the result differs from kFailed, whose exits
        // leave that step undone.
        s.FinishFailed();
        return LabelResult::kFailedFinished;
    }
    return LabelResult::kPrinted;
}

// Sends the print record as a GET and returns true only if both the HTTP status and the reply's
// ack are 200. Each failure puts a status text before the operator.
bool RecordPrinterLogo(ProductionSession& s, const std::string& burnedSn) {
    const std::string path = FactoryQuery("ProductionApi/recordPrinterLogo")
                                 .Add("customer_id", s.label.customerId)
                                 .Add("user_id", s.fields.userId)
                                 .Add("positions_id", s.fields.stationId)
                                 .Add("sn", burnedSn)
                                 .Add("printer_time", pl::FormatLocalTime("%Y-%m-%d %H:%M:%S"))
                                 .Text();
    std::string host;
    uint16_t port = 80;
    std::string problem;
    // Stays -1 if no server is configured, so that case ends in the same failure branch as a bad
    // HTTP status.
    int status = -1;
    std::string reply;
    if (FactoryServerEndpoint(host, port, problem)) {
        HttpClient client(HttpClient::NoCredentials{}, host.c_str(), nullptr, port);
        client.SetBudgets(FactoryClientBudgets());
        status = client.Get(path, &reply);
        client.Close();
    } else {
        WriteSessionLog(s.fields.windowIndex, problem);
    }
    if (status != 200) {
        s.ShowStatus("上传机身标时访问服务器失败");
        return false;
    }
    const std::string ack = ReadReplyAck(reply);
    // A missing or non-text ack reads as empty and fails here, even though the HTTP request itself
    // went through.
    if (ack != "200") {
        s.ShowStatus("数据上传机身标记录失败，错误码：" + ack);
        return false;
    }
    return true;
}
