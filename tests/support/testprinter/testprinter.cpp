// The test label-printer library (see tests/support/CMakeLists.txt): every
// entry point of the Postek and TSC libraries, recorded with its arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "legacy/printerentrypoints.h"

namespace {

// A null pointer is logged bare and text in quotes, so null and the text "null" stay distinct in
// the log.
std::string Quoted(const char* text) {
    return text == nullptr ? std::string("null") : "\"" + std::string(text) + "\"";
}

// UTF-16 as ASCII where it is, other units as \uXXXX.
std::string Quoted(const char16_t* text) {
    if (text == nullptr) {
        return "null";
    }
    // The u prefix tells wide text from narrow text in the log.
    std::string out = "u\"";
    for (; *text != 0; ++text) {
        if (*text < 0x80) {
            out += static_cast<char>(*text);
        } else {
            char unit[8];
            std::snprintf(unit, sizeof unit, "\\u%04X", static_cast<unsigned>(*text));
            out += unit;
        }
    }
    return out + "\"";
}

// The overloads choose the log form by parameter type: numbers are bare, a char stands in single
// quotes and text in double quotes.
std::string Arg(int v) {
    return std::to_string(v);
}
std::string Arg(unsigned v) {
    return std::to_string(v);
}
std::string Arg(char v) {
    return "'" + std::string(1, v) + "'";
}
std::string Arg(const char* v) {
    return Quoted(v);
}
std::string Arg(const char16_t* v) {
    return Quoted(v);
}

// Joins the arguments with commas: 1, 'N' and "a" give 1,'N',"a". Each Arg() result has at least
// one character, so `out` is empty only before the first argument. No arguments give an empty
// string.
template <typename... A>
std::string Args(A... args) {
    std::string out;
    ((out += (out.empty() ? "" : ",") + Arg(args)), ...);
    return out;
}

// Calls of `name` already in the log file.
int CallsSoFar(const char* name) {
    // The count comes from the log file and not from a variable, so it carries on across processes
    // that share the log and starts again when the log is removed. Without a log it is 0, and each
    // call then looks like the first.
    const char* path = std::getenv("QV_TESTPRINTER_LOG");
    FILE* f = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (f == nullptr) {
        return 0;
    }
    // The bracket ends the name, so a line of PTK_DrawTextTrueTypeW is not counted for
    // PTK_DrawText.
    const std::string head = std::string(name) + "(";
    int n = 0;
    char line[4096];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        n += std::strncmp(line, head.c_str(), head.size()) == 0 ? 1 : 0;
    }
    std::fclose(f);
    return n;
}

// The scripted result of this call of `name` ("name:N=value" for its Nth
// call, "name=value" for every call), else `fallback`.
int Result(const char* name, int fallback) {
    const char* script = std::getenv("QV_TESTPRINTER_RESULTS");
    if (script == nullptr) {
        return fallback;
    }
    // Commas at both ends let one search match whole names anywhere in the list.
    // "PTK_PrintLabel:2=5,OpenPort=1" gives PTK_PrintLabel its fallback on the first call and 5 on
    // the second, and OpenPort 1 each time.
    const std::string text = std::string(",") + script + ",";
    // The numbered key is tried first, so it wins over the general one. The 1 is added because the
    // current call is not in the log yet.
    for (const std::string& key :
         {"," + std::string(name) + ":" + std::to_string(CallsSoFar(name) + 1) + "=",
          "," + std::string(name) + "="}) {
        const std::size_t at = text.find(key);
        if (at != std::string::npos) {
            // atoi stops at the comma after the value; a value that is not a number gives 0.
            return std::atoi(text.c_str() + at + key.size());
        }
    }
    return fallback;
}

template <typename... A>
int Call(const char* name, int fallback, A... args) {
    // Must come before the line is written, or the call would count itself and "name:1" would
    // never match.
    const int result = Result(name, fallback);
    if (const char* path = std::getenv("QV_TESTPRINTER_LOG")) {
        // Opened and closed for each call, so the line is in the file when the function returns
        // and the next count sees it. If the file cannot be opened, the call still gives its
        // result.
        if (FILE* f = std::fopen(path, "ab")) {
            const std::string line = std::string(name) + "(" + Args(args...) + ")\n";
            std::fwrite(line.data(), 1, line.size(), f);
            std::fclose(f);
        }
    }
    return result;
}

}  // namespace

// Unless scripted, Postek calls return 0 and TSC calls 1. #name logs the exported name, and ##
// drops the comma for functions without arguments.
#define POSTEK(name, ...) return Call(#name, 0, ##__VA_ARGS__)
#define TSC(name, ...) return Call(#name, 1, ##__VA_ARGS__)

extern "C" {

int OpenPort(const char* p) {
    POSTEK(OpenPort, p);
}
int ClosePort(void) {
    POSTEK(ClosePort);
}
int PTK_DrawBarcode(unsigned x, unsigned y, unsigned d, const char* t, unsigned n, unsigned w,
                    unsigned h, char r, const char* s) {
    POSTEK(PTK_DrawBarcode, x, y, d, t, n, w, h, r, s);
}
int PTK_SetLabelHeight(unsigned h, unsigned g, int o, int n) {
    POSTEK(PTK_SetLabelHeight, h, g, o, n);
}
// Numbers are logged bare, as in PTK_PrintLabel(1,2); the TSC printlabel takes text and is logged
// as printlabel("1","2").
int PTK_PrintLabel(unsigned s, unsigned c) {
    POSTEK(PTK_PrintLabel, s, c);
}
int PTK_SetDarkness(unsigned d) {
    POSTEK(PTK_SetDarkness, d);
}
int PTK_SetPrintSpeed(unsigned s) {
    POSTEK(PTK_SetPrintSpeed, s);
}
int PTK_SetLabelWidth(unsigned w) {
    POSTEK(PTK_SetLabelWidth, w);
}
int PTK_ClearBuffer(void) {
    POSTEK(PTK_ClearBuffer);
}
int PTK_DrawTextTrueTypeW(int x, int y, int h, int w, const char16_t* f, int d, int wt, int i,
                          int u, int s, const char16_t* id, const char16_t* t) {
    POSTEK(PTK_DrawTextTrueTypeW, x, y, h, w, f, d, wt, i, u, s, id, t);
}
int PTK_DrawLineOr(unsigned x, unsigned y, unsigned w, unsigned h) {
    POSTEK(PTK_DrawLineOr, x, y, w, h);
}
int PTK_DrawText(unsigned x, unsigned y, unsigned d, unsigned f, unsigned xs, unsigned ys, char r,
                 const char* t) {
    POSTEK(PTK_DrawText, x, y, d, f, xs, ys, r, t);
}
int PTK_DrawBar2D_QR(unsigned x, unsigned y, unsigned w, unsigned v, unsigned o, unsigned r,
                     unsigned m, unsigned g, unsigned s, const char* t) {
    POSTEK(PTK_DrawBar2D_QR, x, y, w, v, o, r, m, g, s, t);
}
int PTK_DrawBar2D_Pdf417(unsigned x, unsigned y, unsigned w, unsigned v, unsigned s, unsigned c,
                         unsigned px, unsigned py, unsigned r, unsigned l, unsigned t, unsigned o,
                         const char* d) {
    POSTEK(PTK_DrawBar2D_Pdf417, x, y, w, v, s, c, px, py, r, l, t, o, d);
}
int PTK_PcxGraphicsDel(const char* id) {
    POSTEK(PTK_PcxGraphicsDel, id);
}
int PTK_PcxGraphicsDownload(const char* id, const char* f) {
    POSTEK(PTK_PcxGraphicsDownload, id, f);
}
int PTK_DrawPcxGraphics(unsigned x, unsigned y, const char* id) {
    POSTEK(PTK_DrawPcxGraphics, x, y, id);
}
int PTK_DrawRectangle(unsigned x, unsigned y, unsigned t, unsigned xe, unsigned ye) {
    POSTEK(PTK_DrawRectangle, x, y, t, xe, ye);
}

// Differs from the Postek OpenPort only in case. Counting and script lookup are case-sensitive, so
// the two stay apart.
int openport(const char* p) {
    TSC(openport, p);
}
int closeport(void) {
    TSC(closeport);
}
int setup(const char* w, const char* h, const char* s, const char* d, const char* se, const char* v,
          const char* o) {
    TSC(setup, w, h, s, d, se, v, o);
}
int sendcommand(const char* c) {
    TSC(sendcommand, c);
}
int clearbuffer(void) {
    TSC(clearbuffer);
}
int barcode(const char* x, const char* y, const char* t, const char* h, const char* r,
            const char* ro, const char* n, const char* w, const char* c) {
    TSC(barcode, x, y, t, h, r, ro, n, w, c);
}
int windowsfont(int x, int y, int h, int r, int s, int u, const char* f, const char* t) {
    TSC(windowsfont, x, y, h, r, s, u, f, t);
}
int printlabel(const char* s, const char* c) {
    TSC(printlabel, s, c);
}
int formfeed(void) {
    TSC(formfeed);
}
int downloadpcx(const char* f, const char* i) {
    TSC(downloadpcx, f, i);
}

}  // extern "C"
