// The main window's QR-code label and short-form labels through the fake
// label library: what data, label name and template each print hands over,
// that a short form draws no label serial, asks nobody for one and leaves
// the label ID alone, and one load and one unload per print.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "labelprint_fixture.h"

namespace labeltest {
namespace {

constexpr char kSerial9[] = "ABCD012345678";  // fifth character "0": last 9

class MainWindowLabelForms : public LabelTest {
  protected:
    void SetUp() override {
        LabelTest::SetUp();
        InstallLibrary(LABELPRINT_FAKE_REPORT);
    }
    void Prepare() {
        ResetSession();
        s.fields.mainWindow = true;
        s.fields.labelPrintIndex = 0;  // the main window reads the INI instead
        SetIni("NewParam", "lablePrintIndex", "1");
        SetIni("VORNIPC_PrintInfo", "PrintType", "2");
        SetIni("VORNIPC_PrintInfo", "PrintSN", "");
        SetIni("QrCodeService", "Host", "https://qr.example");
        std::filesystem::remove(Work("fake.log"));
    }
};

TEST_F(MainWindowLabelForms, QrCodeLabelAndShortForms) {
    struct Case {
        const char* name;
        const char* label;
        const char* serial;
        int compact;
        std::function<void(MainWindowLabelForms&)> setup;
        LabelResult result;
        std::function<std::string(MainWindowLabelForms&)> data;  // nullptr: no print
        const char* labelName;
    };
    auto fixed = [](std::string text) { return [text](MainWindowLabelForms&) { return text; }; };
    auto ext = [](MainWindowLabelForms& t) {
        t.s.fields.useExtendUid = 1;
        t.s.fields.deviceTypeIndex = 1;
    };
    const Case cases[] = {
        // The QR link carries the caller's serial and the chip UID, both
        // encoded; the chip UID does not replace the serial on this label.
        {"DLW_IPC with the QR service", "DLW_IPC_QRCode", "SN 1&2", 0,
         [](MainWindowLabelForms& t) { t.s.label.chipSerial = "CHIP01"; }, LabelResult::kPrinted,
         fixed("CHIP01,SN 1&2,https://qr.example/qrcoderec?gbid=SN%201%262&serialno=CHIP01&"
               "type=1"),
         "DLW_IPC"},
        {"DLW_IPC without a QR service", "DLW_IPC_QRCode", "SN1", 0,
         [](MainWindowLabelForms& t) {
             t.s.label.chipSerial = "CHIP01";
             t.SetIni("QrCodeService", "Host", "");
         },
         LabelResult::kFailed, nullptr, nullptr},
        {"short form, short ID only", "Vorn_IPC", kSerial9, 1, nullptr, LabelResult::kPrinted,
         fixed("012345678"), "Vorn_IPC"},
        {"short form with the extended ID", "Vorn_IPC", kSerial9, 1, ext, LabelResult::kPrinted,
         [](MainWindowLabelForms& t) { return t.ExtendedIdOf(kSerial9) + ",012345678,Vorn_IPC"; },
         "Vorn_IPC"},
        {"short form of a KB47 label", "KB47_IPC", kSerial9, 1, nullptr, LabelResult::kPrinted,
         fixed("012345678 KB47_IPC"), "KB47_IPC"},
        // Neither the typed serial nor the server's is asked for.
        {"short form, serial typed in", "Vorn_IPC", kSerial9, 1,
         [](MainWindowLabelForms& t) { t.SetIni("VORNIPC_PrintInfo", "PrintType", "0"); },
         LabelResult::kPrinted, fixed("012345678"), "Vorn_IPC"},
        {"short form, serial of the server", "Vorn_IPC", kSerial9, 1,
         [](MainWindowLabelForms& t) { t.SetIni("VORNIPC_PrintInfo", "PrintType", "1"); },
         LabelResult::kPrinted, fixed("012345678"), "Vorn_IPC"},
        {"short form, label not allowed", "Vorn_IPC", kSerial9, 1,
         [](MainWindowLabelForms& t) { t.s.printAllowed = false; }, LabelResult::kPrinted, nullptr,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare();
        SetLabel(c.label);
        s.label.labelId = "before";
        if (c.setup) {
            c.setup(*this);
        }
        EXPECT_EQ(PrintLabel(s, c.serial, c.compact), c.result);
        // Neither the QR-code label nor a short form sets the label ID the
        // label-ID check compares with.
        EXPECT_EQ(s.label.labelId, "before");
        const std::vector<FakeCall> prints = Prints();
        if (c.data == nullptr) {
            EXPECT_TRUE(prints.empty());
        } else {
            ASSERT_EQ(prints.size(), 1u);
            EXPECT_EQ(prints[0].data, c.data(*this));
            EXPECT_EQ(prints[0].labelName, c.labelName);
            EXPECT_EQ(prints[0].templatePath, Template(c.label));
        }
        EXPECT_EQ(Count("load"), 1);
        EXPECT_EQ(Count("unload"), 1);
        EXPECT_EQ(s.brandAsks, 0);
        EXPECT_EQ(s.finishFailedCalls, 0);
        // No label serial was drawn: the day's first is still free.
        if (c.compact != 0) {
            std::filesystem::remove(Work("fake.log"));
            ResetSession();
            s.fields.mainWindow = true;
            SetLabel("Vorn_IPC");
            SetIni("VORNIPC_PrintInfo", "PrintType", "2");
            ASSERT_EQ(PrintLabel(s, kSerial9, 0), LabelResult::kPrinted);
            ASSERT_EQ(Prints().size(), 1u);
            EXPECT_EQ(Prints()[0].data, "012345678,202503050001");
        }
    }
    EXPECT_TRUE(LogHas("二维码服务地址未配置"));
}

}  // namespace
}  // namespace labeltest
