// The labels as the real library renders them (VORNREPORT_RENDER_DIR): one
// print per label family, read back with pdftotext and zbarimg, so a field
// that lands in the wrong place of the template shows as the operator
// would see it on paper.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "labelprint_fixture.h"
#include "pl/codepage.h"
#include "qvtest/gbk.h"
#include "qvtest/programs.h"

namespace labeltest {
namespace {

namespace fs = std::filesystem;

constexpr char kIccid[] = "89860012345678901234";

class RealLabelTest : public LabelTest {
  protected:
    void SetUp() override {
        LabelTest::SetUp();
        fs::create_symlink(LABELPRINT_REAL_REPORT, Work("libVornReport.so"));
        fs::create_directories(Work("ReportTbl"));
        const std::string samples = LABELPRINT_SAMPLES;
        for (const char* name : {"Vorn_IPC", "DLW_IPC", "Demo_IPC", "PE3R_Pub_label"}) {
            fs::copy_file(samples + "/" + name + ".fr3", Work("ReportTbl/") + name + ".fr3");
        }
        // The 4G label and the QR-code variant share the layouts of their
        // families' samples.
        fs::copy_file(samples + "/Vorn_IPC.fr3", Work("ReportTbl/Vorn_4G.fr3"));
        fs::copy_file(samples + "/DLW_IPC.fr3", Work("ReportTbl/DLW_IPC_QRCode.fr3"));
        SetIni("QrCodeService", "Host", "https://qr.example");
        SetIni("VORNIPC_PrintInfo", "PrintType", "2");
        s.fields.useExtendUid = 1;
    }
    void TearDown() override {
        ::unsetenv("VORNREPORT_RENDER_DIR");
        LabelTest::TearDown();
    }

    // Renders one print into a folder of its own; the text of its PDF (GBK)
    // and the decoded codes of its PNG, sorted.
    struct Rendered {
        std::string text;
        std::vector<std::string> codes;
    };
    Rendered Render(const std::string& name, const std::function<LabelResult()>& print) {
        const std::string out = Work("render-" + name);
        fs::create_directories(out);
        ::setenv("VORNREPORT_RENDER_DIR", out.c_str(), 1);
        EXPECT_EQ(print(), LabelResult::kPrinted);
        Rendered r;
        for (const auto& entry : fs::directory_iterator(out)) {
            const std::string path = entry.path().string();
            if (entry.path().extension() == ".pdf") {
                const qvtest::ProgramResult text = qvtest::RunProgram({"pdftotext", path, "-"});
                EXPECT_EQ(text.status, 0) << text.err;
                r.text += pl::cp::ToGbk(pl::Utf8String::FromBytes(text.out));
            } else if (entry.path().extension() == ".png") {
                const qvtest::ProgramResult codes =
                    qvtest::RunProgram({"zbarimg", "--raw", "-q", "--nodbus", path});
                std::istringstream in(codes.out);
                for (std::string line; std::getline(in, line);) {
                    if (!line.empty()) {
                        r.codes.push_back(line);
                    }
                }
            }
        }
        std::sort(r.codes.begin(), r.codes.end());
        return r;
    }
    static void ExpectTexts(const Rendered& r, std::initializer_list<std::string> texts) {
        for (const std::string& t : texts) {
            EXPECT_NE(r.text.find(t), std::string::npos) << qvtest::DescribeGbk(t) << "\n"
                                                         << r.text;
        }
    }
    static bool Holds(const std::vector<std::string>& codes, const std::string& code) {
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }
    static std::vector<std::string> Sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST_F(RealLabelTest, EveryFamilyRendersItsFieldsAndCodes) {
    const std::string ext = ExtendedIdOf(kSerial);
    s.label.iccid = kIccid;
    s.label.imei = kImei;
    s.label.chipSerial = "";
    s.fields.serialNumber = kSerial;
    s.fields.model = "IPC-X1";
    s.fields.wiredMac = "00:11:22:33:44:55";

    SetLabel("Vorn_IPC");
    Rendered r = Render("vorn", [&] { return PrintLabel(s, kSerial, 0); });
    ExpectTexts(r, {ext, "SN:202503050001"});
    EXPECT_EQ(r.codes, Sorted({ext, "012345678"}));

    SetLabel("Vorn_4G");
    r = Render("4g", [&] { return PrintLabel(s, kSerial, 0); });
    ExpectTexts(r, {ext, std::string("SN:") + kIccid});

    SetLabel("DLW_IPC_QRCode");
    s.label.chipSerial = "CHIP01";
    r = Render("dlw", [&] { return PrintLabel(s, kSerial, 0); });
    ExpectTexts(r, {"ID:CHIP01", std::string("SN:") + kSerial});
    EXPECT_EQ(r.codes,
              std::vector<std::string>{
                  "https://qr.example/qrcoderec?gbid=ABCD012345678&serialno=CHIP01&type=1"});
    s.label.chipSerial = "";

    SetLabel("PE3R_Pub_label");
    r = Render("label", [&] { return PrintLabel(s, kSerial, 0); });
    ExpectTexts(r, {"ID:" + ext, "型号:IPC-X1", "短号:012345678", std::string("IMEI:") + kImei,
                    std::string("ICCID:") + kIccid, "MAC:00:11:22:33:44:55", "日期:2025.03.05"});

    // Demo_IPC's narrow Code 128 is beyond zbarimg; its QR code carries the
    // first field.
    SetLabel("Demo_IPC");
    r = Render("demo", [&] { return PrintLabel(s, kSerial, 0); });
    EXPECT_TRUE(Holds(r.codes, ext));
}

TEST_F(RealLabelTest, WkbFamiliesCarryTheCameraIdText) {
    s.label.burned = {"WKB-SN-1", "aabbccddeeff", "0e:a4:7d:01:02:03", "DC0:DC1", "U0:U1"};
    StartServer();

    // The public PE3R layout (the sample) under a name whose first field is
    // the UID's first part: the PE3R_Pub label's own first field is empty,
    // which the sample's QR code cannot encode.
    fs::copy_file(std::string(LABELPRINT_SAMPLES) + "/PE3R_Pub_label.fr3",
                  Work("ReportTbl/PE3RBF00_label.fr3"));
    SetLabel("PE3RBF00_label");
    Rendered r = Render("pe3r", [&] { return PrintLabelForSn(s, kSerial, 0); });
    ExpectTexts(r, {"ID:U0", "型号:WKB-SN-1", "短号:{\"cameraID\":\"WKB-SN-1\"}",
                    "扩展号:AABBCCDDEEFF", "序列号:2025.03.05"});
    EXPECT_EQ(r.codes, Sorted({"U0", "{\"cameraID\":\"WKB-SN-1\"}"}));

    SetIni("NewParam", "bWKB", "1");
    SetLabel("Demo_IPC");
    r = Render("wkb", [&] { return PrintLabelForSn(s, kSerial, 0); });
    EXPECT_TRUE(Holds(r.codes, "WKB-SN-1"));
    EXPECT_EQ(server.PrinterLogos().size(), 1u);
}

// A template that does not exist prints nothing, passes the camera and
// leaves the trace the operator reads at the label prompt.
TEST_F(RealLabelTest, MissingTemplateLeavesATrace) {
    SetLabel("Nowhere_IPC");
    const Rendered r = Render("missing", [&] { return PrintLabel(s, kSerial, 0); });
    EXPECT_TRUE(r.text.empty());
    EXPECT_TRUE(StatusHas("标签打印异常，错误码：1，模板：" + Template("Nowhere_IPC")));
    EXPECT_EQ(s.finishFailedCalls, 0);
}

}  // namespace
}  // namespace labeltest
