// Data texts (what the station passes as SN and Model) rendered through one
// fixed template that holds every object kind: text, Code 128, Code 39,
// EAN-13, QR and Data Matrix codes, line, shape and picture. A data text may
// fail a code (that is a result), never crash the renderer.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "report/model.h"
#include "report/prepare.h"
#include "report/render.h"
#include "report/template.h"

namespace {

// Hex escapes only: the fuzz build has no GBK execution character set.
const char kTemplate[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<TfrxReport LabelOptions.Dpi=\"203\"><TfrxReportPage PaperWidth=\"60\" PaperHeight=\"40\">"
    "<TfrxMasterData Height=\"150\" Width=\"226\">"
    "<TfrxMemoView Name=\"T\" Width=\"220\" Height=\"20\" Text=\"[Field(SN, 1)] [Model]\"/>"
    "<TfrxMemoView Name=\"R\" Left=\"200\" Width=\"20\" Height=\"120\" Rotation=\"90\" "
    "HAlign=\"haCenter\" VAlign=\"vaCenter\" Text=\"[Copy(SN, 2, 8)]\"/>"
    "<TfrxBarCodeView Name=\"C1\" Top=\"20\" Width=\"100\" Height=\"30\" BarType=\"bcCode128\" "
    "Expression=\"Field(SN, 2)\" HideWhenEmpty=\"True\"/>"
    "<TfrxBarCodeView Name=\"C2\" Left=\"100\" Top=\"20\" Width=\"100\" Height=\"30\" "
    "BarType=\"bcCode39\" Expression=\"UpperCase(Field(SN, 3))\" HideWhenEmpty=\"True\"/>"
    "<TfrxBarCodeView Name=\"C3\" Top=\"50\" Width=\"100\" Height=\"30\" BarType=\"bcCodeEAN13\" "
    "Expression=\"Field(SN, 4)\" HideWhenEmpty=\"True\"/>"
    "<TfrxBarcode2DView Name=\"Q\" Left=\"100\" Top=\"50\" Width=\"60\" Height=\"60\" "
    "BarType=\"bcCodeQR\" Expression=\"SN\" HideWhenEmpty=\"True\"/>"
    "<TfrxBarcode2DView Name=\"D\" Left=\"160\" Top=\"50\" Width=\"40\" Height=\"40\" "
    "BarType=\"bcCodeDataMatrix\" Expression=\"Model\" HideWhenEmpty=\"True\"/>"
    "<TfrxLineView Top=\"115\" Width=\"200\" Height=\"0\"/>"
    "<TfrxShapeView Top=\"118\" Width=\"30\" Height=\"20\" Shape=\"skEllipse\" Color=\"clSilver\"/>"
    "<TfrxPictureView Left=\"40\" Top=\"118\" Width=\"20\" Height=\"20\" Picture.PropData=\""
    "0A54504E474F626A65637489504E470D0A1A0A0000000D494844520000000200000002080000000057DD52F8"
    "0000000C49444154789C6360F80F8400060001FF93D1E4890000000049454E44AE426082\"/>"
    "</TfrxMasterData></TfrxReportPage></TfrxReport>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static report::Template* tpl = [] {
        auto* t = new report::Template;
        if (!report::Template::LoadBytes(kTemplate, t).ok()) {
            __builtin_trap();
        }
        return t;
    }();
    FuzzedDataProvider in(data, size);
    const std::string model = in.ConsumeRandomLengthString(64);
    const std::string sn = in.ConsumeRemainingBytesAsString();
    report::LabelModel m;
    if (!report::BuildModel(*tpl, &m).ok()) {
        __builtin_trap();
    }
    report::SetVariable(m, "SN", report::QuoteForExpression(sn));
    report::SetVariable(m, "Model", report::QuoteForExpression(model));
    report::PreparedReport prepared;
    if (!report::Prepare(m, report::PrepareOptions{}, &prepared).ok()) {
        return 0;
    }
    std::string png;
    if (!report::RenderPng(prepared, 0, 96, &png).ok()) {
        __builtin_trap();
    }
    return 0;
}
