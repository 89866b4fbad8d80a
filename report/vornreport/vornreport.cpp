// libVornReport.so: PrintReport, the station's one call to print a label.
//
// The station (its label printing and the settings window's test print)
// loads this library by absolute path for each print, calls PrintReport
// once from whichever thread prints and unloads it again. This file is the
// border: texts arrive in the station's code page (GBK) and become UTF-8
// for rendering and the OS form for the path; every failure becomes one of
// the results below and one line in the station's main log; no exception
// leaves.
//
// Results:
//   0 the job was accepted (completed, or still pending at the follow
//     bound: then a log line carries the printer's state message)
//   1 the template file does not exist (nothing printed)
//   2 the file cannot be read or is not a valid template
//   3 preparing failed (expression, code, picture)
//   4 no printer, printer stopped or rejecting, job refused or lost,
//     scheduler not answering in time
//   5 internal error
// With VORNREPORT_RENDER_DIR naming a folder, the label is written there as
// PDF and PNG instead of printed (0 on success).
//
// Calls are serialised by one lock: the station's label lock orders the
// sessions, but the settings window's test print runs on the GUI thread.
// Nothing runs when the library is loaded, and no state survives a call
// beyond the font cache of the renderer.
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

#include "common/logfile.h"
#include "pl/codepage.h"
#include "pl/path.h"
#include "pl/str.h"
#include "report/printlabel.h"

namespace {

std::mutex& CallLock() {
    static std::mutex m;
    return m;
}

void LogLine(const std::string& name, const std::string& text) {
    try {
        WriteLogPairStr(name, text);
    } catch (...) {
        // The log is the trace of a failure; a failing log must not turn
        // into a crash of the station.
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int PrintReport(const char* sn, const char* model,
                                                                  const char* templatePath) {
    const std::string path = templatePath != nullptr ? templatePath : "";
    try {
        std::lock_guard<std::mutex> lock(CallLock());
        report::PrintRequest request;
        request.sn = pl::cp::ToUtf8(sn != nullptr ? sn : "").bytes();
        request.model = pl::cp::ToUtf8(model != nullptr ? model : "").bytes();
        request.templatePath = path.empty() ? std::string() : pl::NativePath(path);
        if (const char* dir = std::getenv("VORNREPORT_RENDER_DIR");
            dir != nullptr && *dir != '\0') {
            request.renderDir = dir;
        }
        const report::PrintOutcome out = report::PrintLabel(request);
        for (const std::string& note : out.notes) {
            LogLine("VornReport " + path, note);
        }
        if (!out.status.ok()) {
            LogLine(pl::str::Format("VornReport 打印失败(%d) %s", out.status.code, path.c_str()),
                    out.status.text);
        }
        return out.status.code;
    } catch (const std::exception& e) {
        LogLine(pl::str::Format("VornReport 打印失败(%d) %s", report::kInternal, path.c_str()),
                e.what());
    } catch (...) {
        LogLine(pl::str::Format("VornReport 打印失败(%d) %s", report::kInternal, path.c_str()),
                "未知错误");
    }
    return report::kInternal;
}
