// The label test print's sample data (see settings/testprintsample.h).
#include "settings/testprintsample.h"

namespace cfg {
namespace {

// The ten-digit sample number: 1 to 9 ascending, then 0.
constexpr const char* kD = "1234567890";
constexpr const char* kX = "xxxxxxxxxx";

// The separator depends on the text built so far, not on the position, so an empty first field
// would leave no comma; each caller here starts with a non-empty one.
std::string Join(std::initializer_list<std::string> fields) {
    std::string out;
    for (const std::string& f : fields) {
        if (!out.empty()) {
            out += ',';
        }
        out += f;
    }
    return out;
}

}  // namespace

const char* const kWkbSampleRecord =
    "1234567890123456,{\"cameraID\":\"1234567890123456\"},1234567890123456:123456789012345:"
    "AB12CD34,02:D1:5B:01:02:03,02:D1:5B:01:02:05,6543210987654321,867530912345678,"
    "89860600001234567890,2022.04.18";

// Strips every trailing slash; an empty or all-slash host leaves a link that starts at
// "/qrcoderec".
std::string TestPrintQrLink(std::string_view qrHost) {
    std::string host(qrHost);
    while (!host.empty() && host.back() == '/') {
        host.pop_back();  // "http://qr.example/" must not give "//qrcoderec"
    }
    return host + "/qrcoderec?gbid=" + kX + "&serialno=" + kX + "&type=1";
}

// The two exact, case-sensitive names are tested before the "_label" substring; other templates
// get the short two-field record. Only the last two branches set a label name.
TestPrintSample ChooseTestPrintSample(std::string_view templateFile, std::string_view qrHost) {
    // A std::string, so that "Z6BC" + d below concatenates; two plain character pointers could not
    // be added.
    const std::string d = kD;
    const std::string ex = std::string("Exaaaaaaa_") + kD;
    TestPrintSample s;
    if (templateFile == "Vorn_IPC.fr3") {
        s.data = Join({ex, d, "201910120001"});
    } else if (templateFile == "DLW_IPC.fr3") {
        s.data = Join({kX, kX, TestPrintQrLink(qrHost)});
    } else if (templateFile.find("_label") != std::string_view::npos) {
        // The prefixes set the lengths: "86000" + d gives the 15 digits 860001234567890,
        // "8986060000" + d gives 20.
        s.data = Join({ex, "model", d, ex, "Z6BC" + d, "86000" + d, "8986060000" + d,
                       "02:D1:5B:01:02:03", "02:D1:5B:01:02:05", "2022.04.18"});
        s.hasLabelName = true;
        s.labelName = "test";
    } else {
        s.data = Join({ex, d});
        s.hasLabelName = true;
        s.labelName = "test";
    }
    return s;
}

}  // namespace cfg
