// report/codes.h - barcodes and 2D codes through libzint.
//
// Encode turns data into the modules of one symbol; the renderer then
// places the modules on whole printer dots. The encoding rules guard the
// label's meaning:
//  (1) 1D codes take the text in zint's Unicode mode, so a character the
//      symbology cannot carry (Chinese in Code 128) is an error instead of
//      silently encoded UTF-8 bytes.
//  (2) QR, Data Matrix and PDF417 carry the UTF-8 bytes as they are (zint's
//      data mode: byte mode, no conversion to Shift JIS).
//  (3) Data is passed with its byte length (a NUL inside is data, not an
//      end). Any zint error - such a character, data beyond capacity, empty
//      data - fails with zint's own text.
//  (4) EAN-8, EAN-13 and UPC-A take their digits alone, without or with the
//      check digit, and Interleaved 2 of 5 an even number of them: zint
//      would otherwise print another number (zeros in front, an add-on).
// Callable from any thread; zint keeps no global state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/model.h"

namespace report {

struct ModuleRect {
    float x, y, width, height;  // in modules; for 1D codes y/height in modules of bar height
};

struct Symbol {
    bool twoD = false;
    float widthModules = 0;
    float heightModules = 0;     // 1D: the tallest bar (guard bars of EAN reach below the rest)
    float barHeightModules = 0;  // 1D: height of the ordinary bars
    std::vector<ModuleRect> rects;
    std::string humanText;  // UTF-8, the text shown under a 1D code
};

struct CodeOptions {
    CodeType type = CodeType::Code128;
    int errorLevel = 1;         // QR 1..4
    bool calcChecksum = false;  // Code 39 check digit
};

// kOk, or kPrepare with zint's text (CP936) in Status::text.
Status EncodeSymbol(std::string_view utf8Data, const CodeOptions& options, Symbol* out);

}  // namespace report
