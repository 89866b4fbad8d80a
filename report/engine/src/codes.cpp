// Barcodes and 2D codes through libzint (see report/codes.h).
#include "report/codes.h"

#include <zint.h>

#include <algorithm>
#include <memory>

#include "pl/str.h"

namespace report {
namespace {

struct SymbolDeleter {
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

int ZintSymbology(CodeType t) {
    switch (t) {
        case CodeType::Code128:
            return BARCODE_CODE128;
        case CodeType::Code39:
            return BARCODE_CODE39;
        case CodeType::Code39Extended:
            return BARCODE_EXCODE39;
        case CodeType::Code93:
            return BARCODE_CODE93;
        case CodeType::Ean13:
        case CodeType::Ean8:
            return BARCODE_EANX;
        case CodeType::UpcA:
            return BARCODE_UPCA;
        case CodeType::Codabar:
            return BARCODE_CODABAR;
        case CodeType::Interleaved2of5:
            return BARCODE_C25INTER;
        case CodeType::QrCode:
            return BARCODE_QRCODE;
        case CodeType::DataMatrix:
            return BARCODE_DATAMATRIX;
        case CodeType::Pdf417:
            return BARCODE_PDF417;
    }
    return BARCODE_CODE128;
}

bool AllDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// zint's vector output measures one module as 2 units at scale 1.
constexpr float kUnitsPerModule = 2.0f;

}  // namespace

Status EncodeSymbol(std::string_view utf8Data, const CodeOptions& options, Symbol* out) {
    if (utf8Data.size() > 4096) {
        return Status::Fail(kPrepare, "条码数据过长");
    }
    std::unique_ptr<zint_symbol, SymbolDeleter> s(ZBarcode_Create());
    if (!s) {
        return Status::Fail(kInternal, "内存不足");
    }
    const bool twoD = IsTwoDimensional(options.type);
    s->symbology = ZintSymbology(options.type);
    s->show_hrt = 0;  // the renderer draws the text in the template's font
    s->output_options = BARCODE_NO_QUIET_ZONES;
    s->scale = 1.0f;
    // 1D codes: the text as Unicode, so zint refuses what the symbology
    // cannot carry; 2D codes: the UTF-8 bytes as they are.
    s->input_mode = twoD ? DATA_MODE : UNICODE_MODE;
    if (options.type == CodeType::QrCode) {
        s->option_1 = std::clamp(options.errorLevel, 1, 4);
    }
    if ((options.type == CodeType::Code39 || options.type == CodeType::Code39Extended) &&
        options.calcChecksum) {
        s->option_2 = 1;
    }
    // EAN and UPC-A: exactly the digits without or with their check digit.
    // zint would otherwise print another number than the data: zeros put in
    // front of a shorter text, or an add-on symbol after "+".
    if (options.type == CodeType::Ean8 || options.type == CodeType::Ean13 ||
        options.type == CodeType::UpcA) {
        const size_t digits = options.type == CodeType::Ean8    ? 7
                              : options.type == CodeType::Ean13 ? 12
                                                                : 11;
        const char* name = options.type == CodeType::Ean8    ? "EAN-8"
                           : options.type == CodeType::Ean13 ? "EAN-13"
                                                             : "UPC-A";
        if ((utf8Data.size() != digits && utf8Data.size() != digits + 1) || !AllDigits(utf8Data)) {
            return Status::Fail(kPrepare, pl::str::Format("%s 条码需要 %zu 或 %zu 位数字", name,
                                                          digits, digits + 1));
        }
        if (utf8Data.size() == digits + 1) {
            s->symbology = options.type == CodeType::UpcA ? BARCODE_UPCA_CHK : BARCODE_EANX_CHK;
        }
    }
    // Interleaved 2 of 5 pairs its digits; zint would put a 0 in front of
    // an odd count, so the code would read as another number.
    if (options.type == CodeType::Interleaved2of5 && utf8Data.size() % 2 != 0) {
        return Status::Fail(kPrepare, "交叉25码需要偶数位数字");
    }
    int rc = ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char*>(utf8Data.data()),
                             static_cast<int>(utf8Data.size()));
    if (rc < ZINT_ERROR) {
        rc = ZBarcode_Buffer_Vector(s.get(), 0);
    }
    if (rc >= ZINT_ERROR) {
        return Status::Fail(kPrepare, std::string("条码无法编码：") + s->errtxt);
    }
    const zint_vector* v = s->vector;
    if (v == nullptr || v->rectangles == nullptr) {
        return Status::Fail(kPrepare, "条码无法编码：没有输出");
    }

    Symbol sym;
    sym.twoD = twoD;
    float minX = v->width, minY = v->height, maxX = 0, maxY = 0;
    for (const zint_vector_rect* r = v->rectangles; r != nullptr; r = r->next) {
        minX = std::min(minX, r->x);
        minY = std::min(minY, r->y);
        maxX = std::max(maxX, r->x + r->width);
        maxY = std::max(maxY, r->y + r->height);
    }
    for (const zint_vector_rect* r = v->rectangles; r != nullptr; r = r->next) {
        sym.rects.push_back({(r->x - minX) / kUnitsPerModule, (r->y - minY) / kUnitsPerModule,
                             r->width / kUnitsPerModule, r->height / kUnitsPerModule});
    }
    sym.widthModules = (maxX - minX) / kUnitsPerModule;
    sym.heightModules = (maxY - minY) / kUnitsPerModule;
    sym.barHeightModules = sym.heightModules;
    if (!twoD) {
        // The ordinary bars are the shortest; EAN guard bars reach lower.
        float shortest = sym.heightModules;
        for (const ModuleRect& r : sym.rects) {
            shortest = std::min(shortest, r.height);
        }
        sym.barHeightModules = shortest;
        sym.humanText = reinterpret_cast<const char*>(s->text);
        if (sym.humanText.empty()) {
            sym.humanText = std::string(utf8Data);
        }
    }
    *out = std::move(sym);
    return Status::Ok();
}

}  // namespace report
