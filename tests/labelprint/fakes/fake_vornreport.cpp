// A stand-in for the label library. It writes one line per event to the
// file named by LABELPRINT_FAKE_LOG: "load" when mapped, "unload" when
// unmapped (it is built without -z nodelete, so both are observable), and
// "print <data> <label name> <template>" with each argument in hex. The
// result is LABELPRINT_FAKE_RESULT (default 0). With LABELPRINT_FAKE_HOLD_MS
// it writes "begin" and "end" around a pause, so overlapping prints show.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Append(const std::string& line) {
    const char* path = std::getenv("LABELPRINT_FAKE_LOG");
    if (path == nullptr) {
        return;
    }
    FILE* f = std::fopen(path, "ab");
    if (f != nullptr) {
        std::fputs((line + "\n").c_str(), f);
        std::fclose(f);
    }
}

std::string Hex(const char* text) {
    if (text == nullptr) {
        return "<null>";
    }
    static const char digits[] = "0123456789abcdef";
    std::string out = "x";  // never empty, so the fields stay three
    for (const char* p = text; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

__attribute__((constructor)) void Loaded() {
    Append("load");
}
__attribute__((destructor)) void Unloaded() {
    Append("unload");
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int PrintReport(const char* data,
                                                                  const char* labelName,
                                                                  const char* templatePath) {
    const char* hold = std::getenv("LABELPRINT_FAKE_HOLD_MS");
    if (hold != nullptr) {
        Append("begin");
        const long ms = std::atol(hold);
        timespec pause{ms / 1000, (ms % 1000) * 1000000L};
        ::nanosleep(&pause, nullptr);
        Append("end");
    }
    Append("print " + Hex(data) + " " + Hex(labelName) + " " + Hex(templatePath));
    const char* result = std::getenv("LABELPRINT_FAKE_RESULT");
    return result != nullptr ? std::atoi(result) : 0;
}
