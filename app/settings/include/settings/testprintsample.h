// settings/testprintsample.h - the sample data of the settings window's
// label test print.
//
// The test print puts a label template on paper once with fixed sample data
// in the format of the template's label family, so the operator can check
// printer and template without a camera. The family is chosen by the
// template *file* name ("<label>.fr3"): exactly "Vorn_IPC.fr3", exactly
// "DLW_IPC.fr3" (letter case counts), "_label" anywhere, else the short
// family. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace cfg {

struct TestPrintSample {
    std::string data;           // the report's SN variable, fields joined by ","
    bool hasLabelName = false;  // false: PrintReport gets a null label name
    std::string labelName;
};

// `qrHost` is [QrCodeService] Host ("http://qr.example"); empty gives a link
// that starts at "/qrcoderec", which only shows the layout.
TestPrintSample ChooseTestPrintSample(std::string_view templateFile, std::string_view qrHost);

// The DLW family's QR link with the sample values.
std::string TestPrintQrLink(std::string_view qrHost);

// The WKB family is not printed here: the test print logs this record (the
// nine fields of a WKB label in order) with the template's name.
extern const char* const kWkbSampleRecord;

}  // namespace cfg
