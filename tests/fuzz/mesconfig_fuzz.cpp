// Arbitrary bytes as the station's periphery inputs: "cloud_mes.ini" and the
// [SyncToMES] section of Quorvex.ini through both MES checks, a typed signal
// standard and hotspot name through the normaliser and the hint, and a label
// name through the test print's sample choice. Nothing may crash or leak,
// and every result stays in its documented set.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/logfile.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "qvtest/temp_dir.h"
#include "settings/mesconfig.h"
#include "settings/stationini.h"
#include "settings/testprintsample.h"
#include "settings/wifisignalrule.h"

namespace {

using fuzz::Check;
using fuzz::TakePart;
using fuzz::WriteFile;

// The station's program folder, with its log folder inside.
const std::string& Folder() {
    static const qvtest::TempDir folder;
    return folder.path();
}

bool IsDecimal(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    const std::size_t digits = text[0] == '-' ? 1 : 0;
    return text.size() > digits &&
           text.find_first_not_of("0123456789", digits) == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cfg::test::SetProgramFolder(Folder());
    SetLogDir(Folder() + "/log");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& folder = Folder();
    // The input in four parts, separated by NUL bytes (missing parts are empty).
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view cloud = TakePart(rest);
    const std::string_view sync = TakePart(rest);
    const std::string_view typed = TakePart(rest);
    const std::string_view label = rest;

    WriteFile(folder + "/cloud_mes.ini", cloud);
    WriteFile(folder + "/Quorvex.ini", std::string("[SyncToMES]\r\n").append(sync));
    cfg::MesSettings mes;
    std::string message;
    if (!cfg::CheckMesConfig(mes, message)) {
        Check(message.rfind("工具目录下", 0) == 0 || message.rfind("MES配置文件", 0) == 0);
    } else {
        Check(message.empty());
        if (cfg::CheckMesLineStation(mes, message)) {
            Check(message.empty());
        } else {
            Check(message == "ini配置文件的 线别 或 站位 是空的，请检查后重试 ");
        }
    }

    const std::string standard = cfg::NormalisedWifiSignalStandard(typed);
    Check(standard.empty() || IsDecimal(standard));
    const std::string hint = cfg::WifiSignalHint(size % 2, label, typed);
    Check(hint.rfind("设置结果提示：", 0) == 0);
    const int shown = cfg::ShownWifiSignalStandard(static_cast<int>(size) - 150);
    Check(shown <= -1 && shown >= -99);

    const cfg::TestPrintSample sample =
        cfg::ChooseTestPrintSample(std::string(label) + ".fr3", typed);
    Check(!sample.data.empty());
    Check(!sample.hasLabelName || sample.labelName == "test");

    std::remove(GetLogFilePath().c_str());  // keep the run's disk use flat
    return 0;
}
