// The main window's direct label printers (see legacy/labelprinters.h).
#include "legacy/labelprinters.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "pl/codepage.h"
#include "pl/str.h"
#include "session/devtestsession.h"
#include "settings/stationini.h"

namespace legacy {

namespace {

// Prints camera labels straight through a Postek or TSC library, calling functions that are looked
// up by name instead of linked. BindPrinterLibraries fills g_entries, and the print functions read
// it without a lock, so binding has to come before printing. PrintPostekLabel and PrintTscLabel
// draw a barcode label from the caller's layout, but pass a model containing "KB47" to
// PrintQrLabel, which picks the library from the printer's name. A print checks the entry points
// it needs before it opens the port, then configures, draws, prints and closes.
PrinterEntryPoints g_entries;
std::unique_ptr<pl::Library> g_postek;
std::unique_ptr<pl::Library> g_tsc;

// The label layout's thirteen values, by name.
enum LayoutValue {
    // The enumerators count from 0 and index layout.values directly, so kBarcodeHeight reads
    // element 0 and kModelY element 12. Moving or inserting one changes which stored value the
    // later names read.
    kBarcodeHeight,
    kLabelHeight,
    kLabelWidth,
    kFontHeight,
    kFontWidth,
    kBarcodeX,
    kBarcodeY,
    kIdX,
    kIdY,
    kCaptionX,
    kCaptionY,
    kModelX,
    kModelY,
};

std::u16string Wide(const std::string& gbk) {
    return pl::cp::ToUtf16(gbk, pl::cp::ACP);
}

// The Postek calls take unsigned positions and sizes. A plain cast would turn -30 into 4294967266,
// so negative values become 0 instead.
unsigned U(int value) {
    return static_cast<unsigned>(std::max(value, 0));
}

std::string Text(const cfg::Key& key) {
    return cfg::ReadText(key, cfg::kMainWnd);
}

// The reader is a parameter because the print speed is read through kPostekPrinter or kTscPrinter,
// while the other settings here use kMainWnd.
int Int(const cfg::Key& key, cfg::Reader reader = cfg::kMainWnd) {
    return cfg::ReadInt(key, reader);
}

// A text the TSC library puts between double quotes in a printer command:
// a quote or a control byte would end it early and start other commands.
bool SafeForTscCommand(const std::string& text) {
    return text.find('"') == std::string::npos && !pl::str::HasControlByte(text);
}

// The prefix has to be two characters long, since exactly two characters of the name are compared.
// A shorter name does not match.
bool StartsNoCase(const std::string& name, const char* prefix) {
    return name.size() >= 2 && pl::str::EqualsNoCase(name.substr(0, 2), prefix);
}

struct QrSettings {
    int labelWidth, labelHeight, codeX, codeY, idX, idY, styleX, styleY;
    int w, v, r, m, g, s, fontH, fontW;
};

QrSettings ReadQrSettings() {
    namespace np = cfg::NewParam;
    // The values are matched to the fields by position. They are all int, so swapping two of them
    // or adding a field in the middle would still compile and would silently move parts of the
    // label.
    return QrSettings{Int(np::qr_label_width), Int(np::qr_label_heigth),
                      Int(np::qr_code_x),      Int(np::qr_code_y),
                      Int(np::qr_id_x),        Int(np::qr_id_y),
                      Int(np::qr_style_x),     Int(np::qr_style_y),
                      Int(np::qr_w),           Int(np::qr_v),
                      Int(np::qr_r),           Int(np::qr_m),
                      Int(np::qr_g),           Int(np::qr_s),
                      Int(np::qr_font_h),      Int(np::qr_font_w)};
}

int PrintQrOnPostek(const PrinterEntryPoints& e, const std::string& printer, const QrSettings& q,
                    const std::string& shortId, const std::string& model,
                    const std::string& qrText) {
    // An entry is null when its library or name was not found, so each function used below is
    // checked before the port is opened. A missing one gives -1; once they are all present the
    // result is 0, whatever the steps answer.
    if (!e.OpenPort || !e.ClosePort || !e.PTK_ClearBuffer || !e.PTK_SetLabelHeight ||
        !e.PTK_SetLabelWidth || !e.PTK_SetPrintSpeed || !e.PTK_DrawBar2D_QR ||
        !e.PTK_PcxGraphicsDel || !e.PTK_DrawTextTrueTypeW || !e.PTK_PrintLabel) {
        return -1;
    }
    const std::u16string face = Wide("Times New Roman Bold");
    // Each step but the graphics deletions must answer 0; the first that
    // does not ends the label, and the port is closed either way.
    [&] {
        // The || chain runs the calls from left to right and stops at the first non-zero answer,
        // so the buffer is cleared and the label sized before the code is drawn. The return leaves
        // just the lambda, and control goes on to ClosePort.
        if (e.OpenPort(printer.c_str()) != 0 || e.PTK_ClearBuffer() != 0 ||
            e.PTK_SetLabelHeight(U(q.labelHeight), 20, 0, 0) != 0 ||
            e.PTK_SetLabelWidth(U(q.labelWidth)) != 0 || e.PTK_SetPrintSpeed(5) != 0 ||
            e.PTK_DrawBar2D_QR(U(q.codeX), U(q.codeY), U(q.w), U(q.v), 0, U(q.r), U(q.m), U(q.g),
                               U(q.s), qrText.c_str()) != 0) {
            return;
        }
        // The text below is drawn under the name A1, which is deleted first because each label
        // uses the same name again.
        e.PTK_PcxGraphicsDel("A1");
        if (e.PTK_DrawTextTrueTypeW(q.idX, q.idY, q.fontH, q.fontW, face.c_str(), 1, 700, 0, 0, 0,
                                    u"A1", Wide(shortId).c_str()) != 0) {
            return;
        }
        e.PTK_PcxGraphicsDel("A2");
        if (e.PTK_DrawTextTrueTypeW(q.styleX, q.styleY, q.fontH, q.fontW, face.c_str(), 1, 700, 0,
                                    0, 0, u"A2", Wide(model).c_str()) != 0) {
            return;
        }
        e.PTK_PrintLabel(1, 1);
    }();
    e.ClosePort();
    return 0;
}

int PrintQrOnTsc(const PrinterEntryPoints& e, const std::string& printer, const QrSettings& q,
                 const std::string& shortId, const std::string& model, const std::string& qrText) {
    if (!e.openport || !e.closeport || !e.setup || !e.sendcommand || !e.clearbuffer ||
        !e.windowsfont || !e.printlabel) {
        return -1;
    }
    // PrintQrLabel builds qrText from these same two texts, so this check also covers what is
    // quoted in the QRCODE command.
    if (!SafeForTscCommand(shortId) || !SafeForTscCommand(model)) {
        return -1;
    }
    // setup takes its sizes as text, reduced by fixed amounts: a labelWidth of 600 is sent as
    // "384" and a labelHeight of 230 as "160".
    const std::string width = std::to_string(q.labelWidth - 216);
    const std::string height = std::to_string(q.labelHeight - 70);
    // With codeX 10, codeY 20, short ID 123456789 and model M1 this gives QRCODE
    // 10,20,H,2,A,0,"ID:123456789 M1".
    const std::string qrCommand =
        pl::str::Format("QRCODE %d,%d,H,2,A,0,", q.codeX, q.codeY) + "\"" + qrText + "\"";
    // Each step must answer 1; the port is closed either way.
    [&] {
        if (e.openport(printer.c_str()) != 1 ||
            e.setup(width.c_str(), height.c_str(), "1", "3", "0", "2", "0") != 1 ||
            e.sendcommand("SET CUTTER OFF") != 1 || e.sendcommand("DIRECTION 1") != 1 ||
            e.clearbuffer() != 1 || e.sendcommand(qrCommand.c_str()) != 1 ||
            e.windowsfont(q.idX, q.idY, q.fontH, 0, 2, 0, "Arial", shortId.c_str()) != 1 ||
            e.windowsfont(q.styleX, q.styleY, q.fontH, 0, 2, 0, "Times New Roman Bold",
                          model.c_str()) != 1) {
            return;
        }
        e.printlabel("1", "1");
    }();
    e.closeport();
    return 0;
}

}  // namespace

// Collects the pointers in a local table and replaces g_entries as a whole at the end, so a name
// missing from the new libraries does not keep its pointer from an earlier binding. Either library
// may be null, which leaves its entries null. The libraries stay the caller's and have to outlive
// the binding.
void BindPrinterLibraries(const pl::Library* postek, const pl::Library* tsc) {
    PrinterEntryPoints e;
    const auto find = [](const pl::Library* library, auto& entry, const char* name) {
        using Fn = std::remove_reference_t<decltype(entry)>;
        entry = library != nullptr ? library->GetProc<Fn>(name) : nullptr;
    };
// #name turns the member's name into the exported name to look up, so the two have to be spelled
// alike, including case: OpenPort and openport belong to different libraries.
#define QV_BIND(library, name) find(library, e.name, #name)
    QV_BIND(postek, OpenPort);
    QV_BIND(postek, ClosePort);
    QV_BIND(postek, PTK_DrawBarcode);
    QV_BIND(postek, PTK_SetLabelHeight);
    QV_BIND(postek, PTK_PrintLabel);
    QV_BIND(postek, PTK_SetDarkness);
    QV_BIND(postek, PTK_SetPrintSpeed);
    QV_BIND(postek, PTK_SetLabelWidth);
    QV_BIND(postek, PTK_ClearBuffer);
    QV_BIND(postek, PTK_DrawTextTrueTypeW);
    QV_BIND(postek, PTK_DrawLineOr);
    QV_BIND(postek, PTK_DrawText);
    QV_BIND(postek, PTK_DrawBar2D_QR);
    QV_BIND(postek, PTK_DrawBar2D_Pdf417);
    QV_BIND(postek, PTK_PcxGraphicsDel);
    QV_BIND(postek, PTK_PcxGraphicsDownload);
    QV_BIND(postek, PTK_DrawPcxGraphics);
    QV_BIND(postek, PTK_DrawRectangle);
    QV_BIND(tsc, openport);
    QV_BIND(tsc, closeport);
    QV_BIND(tsc, setup);
    QV_BIND(tsc, sendcommand);
    QV_BIND(tsc, clearbuffer);
    QV_BIND(tsc, barcode);
    QV_BIND(tsc, windowsfont);
    QV_BIND(tsc, printlabel);
    QV_BIND(tsc, formfeed);
    QV_BIND(tsc, downloadpcx);
#undef QV_BIND
    g_entries = e;
}

const PrinterEntryPoints& PrinterEntries() {
    return g_entries;
}

std::string PrinterShortId(const std::string& deviceId) {
    // The fifth character decides the length: a '0' there keeps the last 9 characters, anything
    // else the last 10. ABCD0123456789 gives 123456789 and ABCD1234567890 gives 1234567890. The
    // size test guards the index, and an ID no longer than the kept length is returned whole.
    const std::size_t keep = deviceId.size() > 4 && deviceId[4] == '0' ? 9 : 10;
    return deviceId.size() > keep ? deviceId.substr(deviceId.size() - keep) : deviceId;
}

int PrintQrLabel(const std::string& printerName, const std::string& deviceId,
                 const std::string& model) {
    const QrSettings q = ReadQrSettings();
    const std::string shortId = PrinterShortId(deviceId);
    const std::string qrText = "ID:" + shortId + " " + model;
    // The first two letters of the printer's name choose the library. A name that starts with
    // neither PO nor Gp prints nothing and answers 0.
    if (StartsNoCase(printerName, "PO")) {
        return PrintQrOnPostek(g_entries, printerName, q, shortId, model, qrText);
    }
    if (StartsNoCase(printerName, "Gp")) {
        return PrintQrOnTsc(g_entries, printerName, q, shortId, model, qrText);
    }
    return 0;
}

int PrintPostekLabel(const std::string& printerName, const std::string& deviceId,
                     const std::string& model, int layoutIndex, const OptionValues& layout,
                     int printSwitch) {
    // The QR label takes its positions from the settings, so layoutIndex, layout and printSwitch
    // play no part for these models.
    if (model.find("KB47") != std::string::npos) {
        return PrintQrLabel(printerName, deviceId, model);
    }
    namespace ipc = cfg::IPCChecParam;
    const unsigned narrow = U(pl::str::AtoI(Text(ipc::sNarrowWidth)));
    const unsigned horizontal = U(pl::str::AtoI(Text(ipc::spHorizontal)));
    const std::string codeType = Text(ipc::sPostekpcode);
    const int temperature = Int(ipc::iLabelTemperature);
    const int speed = Int(ipc::iLableSpeed, cfg::kPostekPrinter);
    const std::u16string face = Wide(Text(ipc::sWordType));
    const int underline = Int(ipc::sWordFunline);
    const int weight = Int(ipc::sPostPrintWordStyle);
    const int italic = Int(ipc::sPostPrintFitalic);

    const PrinterEntryPoints& e = g_entries;
    if (!e.OpenPort || !e.ClosePort || !e.PTK_ClearBuffer || !e.PTK_SetLabelHeight ||
        !e.PTK_SetLabelWidth || !e.PTK_SetDarkness || !e.PTK_SetPrintSpeed || !e.PTK_DrawBarcode ||
        !e.PTK_PcxGraphicsDel || !e.PTK_DrawTextTrueTypeW || !e.PTK_PrintLabel) {
        return -1;
    }
    // When opening fails this returns directly instead of through close, so ClosePort is not
    // called.
    if (e.OpenPort(printerName.c_str()) != 0) {
        return -1;
    }
    // From here every way out closes the port.
    const auto close = [&](int code) {
        e.ClosePort();
        return code;
    };
    const auto& v = layout.values;
    // From here the code tells which step failed, -1 to -9 in the order of the calls. -1 is shared
    // with a missing entry and a failed opening.
    if (e.PTK_ClearBuffer() != 0) {
        return close(-1);
    }
    if (e.PTK_SetLabelHeight(U(v[kLabelHeight]), 20, 0, 0) != 0) {
        return close(-2);
    }
    if (e.PTK_SetLabelWidth(U(v[kLabelWidth])) != 0) {
        return close(-3);
    }
    if (e.PTK_SetDarkness(U(temperature)) != 0) {
        return close(-4);
    }
    e.PTK_SetPrintSpeed(U(speed));
    const std::string shortId = PrinterShortId(deviceId);
    const std::u16string idText = Wide("ID:" + shortId);
    // With the switch off the printer has been opened and configured, and the call counts as a
    // success, but nothing is drawn or printed.
    if (printSwitch != 1) {
        return close(0);
    }
    if (layoutIndex == 0 || layoutIndex == 1) {
        // Layout 0 is drawn 130 further left than layout 1. With an x of 100 that is -30, which U
        // raises to 0 for the barcode, while the texts take signed positions and get -30 as it is.
        // Another index draws nothing, yet PTK_PrintLabel below still runs.
        const int dx = layoutIndex == 0 ? -130 : 0;
        if (e.PTK_DrawBarcode(U(v[kBarcodeX] + dx), U(v[kBarcodeY]), 0, codeType.c_str(), narrow,
                              horizontal, U(v[kBarcodeHeight]), 'N', shortId.c_str()) != 0) {
            return close(-5);
        }
        const auto draw = [&](int x, int y, int height, const char16_t* id,
                              const std::u16string& text) {
            return e.PTK_DrawTextTrueTypeW(x + dx, y, height, v[kFontWidth], face.c_str(), 1,
                                           weight, italic, underline, 0, id, text.c_str());
        };
        e.PTK_PcxGraphicsDel("A1");
        if (layoutIndex == 0) {
            draw(v[kIdX], v[kIdY], v[kFontHeight], u"A1", idText);  // drawn twice, as always
        }
        if (draw(v[kIdX], v[kIdY], v[kFontHeight], u"A1", idText) != 0) {
            return close(-6);
        }
        e.PTK_PcxGraphicsDel("A2");
        if (draw(v[kCaptionX], v[kCaptionY], v[kFontHeight] + 3, u"A2", Wide(layout.sRightstr)) !=
            0) {
            return close(-7);
        }
        e.PTK_PcxGraphicsDel("A3");
        if (draw(v[kModelX], v[kModelY], v[kFontHeight] + 3, u"A3", Wide(model)) != 0) {
            return close(-8);
        }
    }
    if (e.PTK_PrintLabel(1, 1) != 0) {
        return close(-9);
    }
    return close(0);
}

int PrintTscLabel(const std::string& printerName, const std::string& deviceId,
                  const std::string& model, int layoutIndex, const OptionValues& layout,
                  int printSwitch) {
    if (model.find("KB47") != std::string::npos) {
        return PrintQrLabel(printerName, deviceId, model);
    }
    namespace ipc = cfg::IPCChecParam;
    const std::string narrow = Text(ipc::sNarrowWidth);
    const std::string horizontal = Text(ipc::spHorizontal);
    const std::string codeType = Text(ipc::sGprintpcode);
    const std::string face = Text(ipc::sWordType);
    // Speed and density are sent as text, lowered by 4 and 7: a speed setting of 6 goes out as "2"
    // and a temperature of 10 as "3".
    const std::string speed = std::to_string(Int(ipc::iLableSpeed, cfg::kTscPrinter) - 4);
    const std::string density = std::to_string(Int(ipc::iLabelTemperature) - 7);
    const int style = Int(ipc::sGprintWordStyle);
    const int underline = Int(ipc::sWordFunline);
    const auto& v = layout.values;
    const std::string barcodeX = std::to_string(v[kBarcodeX]);
    const std::string barcodeXShifted = std::to_string(v[kBarcodeX] - 138);
    const std::string barcodeY = std::to_string(v[kBarcodeY]);
    const std::string barcodeHeight = std::to_string(v[kBarcodeHeight]);
    const std::string height = std::to_string(v[kLabelHeight] - 70);
    const std::string width = std::to_string(v[kLabelWidth] - 216);
    const std::string shortId = PrinterShortId(deviceId);
    const std::string idText = "ID:" + shortId;

    const PrinterEntryPoints& e = g_entries;
    if (!e.openport || !e.closeport || !e.setup || !e.sendcommand || !e.clearbuffer || !e.barcode ||
        !e.windowsfont || !e.printlabel) {
        return -1;
    }
    // The library quotes these texts into its printer commands.
    if (!SafeForTscCommand(shortId) || !SafeForTscCommand(model) ||
        !SafeForTscCommand(layout.sRightstr)) {
        return -1;
    }
    if (e.openport(printerName.c_str()) != 1) {
        return -1;
    }
    e.setup(width.c_str(), height.c_str(), speed.c_str(), density.c_str(), "0", "2", "0");
    e.sendcommand("SET CUTTER OFF");
    e.sendcommand("DIRECTION 1");
    e.clearbuffer();
    if (printSwitch != 1) {
        e.closeport();
        return 0;
    }
    const int fh = v[kFontHeight];
    // Layout 0 uses the stored positions and the fixed caption "Model". Layout 1 moves the barcode
    // 138 and the texts 130 to the left and takes its caption from layout.sRightstr. On the Postek
    // side it is layout 0 that is shifted. With another index nothing is drawn before printlabel.
    if (layoutIndex == 0) {
        e.barcode(barcodeX.c_str(), barcodeY.c_str(), codeType.c_str(), barcodeHeight.c_str(), "0",
                  "0", narrow.c_str(), horizontal.c_str(), shortId.c_str());
        e.windowsfont(v[kIdX], v[kIdY], fh, 0, style, underline, face.c_str(), idText.c_str());
        e.windowsfont(v[kCaptionX], v[kCaptionY], fh + 2, 0, style, underline, face.c_str(),
                      "Model");
        e.windowsfont(v[kModelX], v[kModelY], fh + 2, 0, style, underline, face.c_str(),
                      model.c_str());
    } else if (layoutIndex == 1) {
        e.barcode(barcodeXShifted.c_str(), barcodeY.c_str(), codeType.c_str(),
                  barcodeHeight.c_str(), "0", "0", narrow.c_str(), horizontal.c_str(),
                  shortId.c_str());
        e.windowsfont(v[kIdX] - 130, v[kIdY], fh, 0, style, underline, face.c_str(),
                      idText.c_str());
        e.windowsfont(v[kCaptionX] - 130, v[kCaptionY], fh + 2, 0, style, underline, face.c_str(),
                      layout.sRightstr.c_str());
        e.windowsfont(v[kModelX] - 130, v[kModelY], fh + 2, 0, style, underline, face.c_str(),
                      model.c_str());
    }
    e.printlabel("1", "1");
    e.closeport();
    return 0;
}

namespace test {

bool LoadPrinterLibraries() {
    // Whatever loaded is bound, so one missing library leaves the other usable although the result
    // is false.
    g_postek = pl::Library::Load("WINPSK.dll");
    g_tsc = pl::Library::Load("tsclib.dll");
    BindPrinterLibraries(g_postek.get(), g_tsc.get());
    return g_postek != nullptr && g_tsc != nullptr;
}

void UnloadPrinterLibraries() {
    // The pointers are cleared first, so g_entries does not point into a library that has been
    // unloaded.
    BindPrinterLibraries(nullptr, nullptr);
    g_postek.reset();
    g_tsc.reset();
}

}  // namespace test

}  // namespace legacy
