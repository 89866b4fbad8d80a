// legacy/printerentrypoints.h - the entry points of the two label-printer
// libraries the main window may print through directly: a Postek printer's
// "WINPSK" library and a TSC-command printer's "tsclib" library.
//
// The functions are declared with C linkage as the libraries export them;
// the station never links them: BindPrinterLibraries looks each one up by
// name and keeps a pointer (null when the library or the name is missing).
// Texts are 8-bit (CP936) except the "W" text call, which takes UTF-16.
// Every call answers an int: 0 for success from the Postek library, 1 from
// the TSC library.
#pragma once

extern "C" {

// --- "WINPSK" (Postek) ----------------------------------------------------------------
int OpenPort(const char* printerName);
int ClosePort(void);
int PTK_DrawBarcode(unsigned x, unsigned y, unsigned direction, const char* codeType,
                    unsigned narrowWidth, unsigned wideWidth, unsigned height, char humanReadable,
                    const char* data);
int PTK_SetLabelHeight(unsigned height, unsigned gap, int offset, int noGap);
int PTK_PrintLabel(unsigned sets, unsigned copies);
int PTK_SetDarkness(unsigned darkness);
int PTK_SetPrintSpeed(unsigned speed);
int PTK_SetLabelWidth(unsigned width);
int PTK_ClearBuffer(void);
int PTK_DrawTextTrueTypeW(int x, int y, int height, int width, const char16_t* faceName,
                          int direction, int weight, int italic, int underline, int strikeOut,
                          const char16_t* idName, const char16_t* text);
int PTK_DrawLineOr(unsigned x, unsigned y, unsigned width, unsigned height);
int PTK_DrawText(unsigned x, unsigned y, unsigned direction, unsigned font, unsigned xScale,
                 unsigned yScale, char reverse, const char* text);
int PTK_DrawBar2D_QR(unsigned x, unsigned y, unsigned width, unsigned version, unsigned direction,
                     unsigned errorLevel, unsigned mask, unsigned mode, unsigned scale,
                     const char* data);
int PTK_DrawBar2D_Pdf417(unsigned x, unsigned y, unsigned width, unsigned height, unsigned scale,
                         unsigned columns, unsigned xModule, unsigned yModule, unsigned rows,
                         unsigned level, unsigned truncated, unsigned direction, const char* data);
int PTK_PcxGraphicsDel(const char* idName);
int PTK_PcxGraphicsDownload(const char* idName, const char* fileName);
int PTK_DrawPcxGraphics(unsigned x, unsigned y, const char* idName);
int PTK_DrawRectangle(unsigned x, unsigned y, unsigned thickness, unsigned xEnd, unsigned yEnd);

// --- "tsclib" (TSC command set) -------------------------------------------------------
int openport(const char* printerName);
int closeport(void);
int setup(const char* width, const char* height, const char* speed, const char* density,
          const char* sensor, const char* vertical, const char* offset);
int sendcommand(const char* command);
int clearbuffer(void);
int barcode(const char* x, const char* y, const char* type, const char* height,
            const char* readable, const char* rotation, const char* narrow, const char* wide,
            const char* code);
int windowsfont(int x, int y, int height, int rotation, int style, int underline,
                const char* faceName, const char* text);
int printlabel(const char* sets, const char* copies);
int formfeed(void);
int downloadpcx(const char* fileName, const char* imageName);

}  // extern "C"

// The bound entry points, one per name (null: not found).
struct PrinterEntryPoints {
    decltype(&::OpenPort) OpenPort = nullptr;
    decltype(&::ClosePort) ClosePort = nullptr;
    decltype(&::PTK_DrawBarcode) PTK_DrawBarcode = nullptr;
    decltype(&::PTK_SetLabelHeight) PTK_SetLabelHeight = nullptr;
    decltype(&::PTK_PrintLabel) PTK_PrintLabel = nullptr;
    decltype(&::PTK_SetDarkness) PTK_SetDarkness = nullptr;
    decltype(&::PTK_SetPrintSpeed) PTK_SetPrintSpeed = nullptr;
    decltype(&::PTK_SetLabelWidth) PTK_SetLabelWidth = nullptr;
    decltype(&::PTK_ClearBuffer) PTK_ClearBuffer = nullptr;
    decltype(&::PTK_DrawTextTrueTypeW) PTK_DrawTextTrueTypeW = nullptr;
    decltype(&::PTK_DrawLineOr) PTK_DrawLineOr = nullptr;
    decltype(&::PTK_DrawText) PTK_DrawText = nullptr;
    decltype(&::PTK_DrawBar2D_QR) PTK_DrawBar2D_QR = nullptr;
    decltype(&::PTK_DrawBar2D_Pdf417) PTK_DrawBar2D_Pdf417 = nullptr;
    decltype(&::PTK_PcxGraphicsDel) PTK_PcxGraphicsDel = nullptr;
    decltype(&::PTK_PcxGraphicsDownload) PTK_PcxGraphicsDownload = nullptr;
    decltype(&::PTK_DrawPcxGraphics) PTK_DrawPcxGraphics = nullptr;
    decltype(&::PTK_DrawRectangle) PTK_DrawRectangle = nullptr;
    decltype(&::openport) openport = nullptr;
    decltype(&::closeport) closeport = nullptr;
    decltype(&::setup) setup = nullptr;
    decltype(&::sendcommand) sendcommand = nullptr;
    decltype(&::clearbuffer) clearbuffer = nullptr;
    decltype(&::barcode) barcode = nullptr;
    decltype(&::windowsfont) windowsfont = nullptr;
    decltype(&::printlabel) printlabel = nullptr;
    decltype(&::formfeed) formfeed = nullptr;
    decltype(&::downloadpcx) downloadpcx = nullptr;
};
