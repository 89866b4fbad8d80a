// printingsession.h: a production session for the shell tools: what a
// window would show goes to standard output as UTF-8 lines; the station's
// camera-side operations answer "not available" (nullproductionsession.h).
// Needs qvsettings_helpers for the text conversion.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "pl/utf8.h"
#include "production/nullproductionsession.h"
#include "settings/texthelpers.h"

class PrintingSession : public NullProductionSession {
  public:
    void ShowStatus(std::string_view text) override { Print("status: ", text); }
    void AddOverlayText(std::string_view text, int kind) override {
        Print(kind == 0 ? "failed item: " : "passed item: ", text);
    }

    // One line: `head` and the GBK `text` in UTF-8.
    static void Print(const char* head, std::string_view gbk) {
        pl::Utf8String utf8;
        GbkToUtf8(gbk, utf8);
        std::printf("%s%s\n", head, utf8.bytes().c_str());
    }
};
