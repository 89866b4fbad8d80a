// vornreport-print: PrintReport calls from the command line, made the way
// the station makes them.
//
//   vornreport-print [--library PATH] [--cycles N] CALL [-- CALL]...
//   CALL = TEMPLATE [DATA [LABEL]]
//
// For each call the library is loaded by absolute path (default:
// libVornReport.so beside this program), PrintReport(DATA, LABEL, TEMPLATE)
// is called once and the library is unloaded again; the result is printed
// on its own line: 0 printed, 1 no such template, 2 invalid template,
// 3 preparing failed, 4 printer or scheduler failure, 5 internal error (the
// cause is in the station's main log beside the program). --cycles repeats
// the list of calls. Arguments arrive as UTF-8 and are handed over in the
// station's code page; without LABEL the label name is null, as the
// settings window's test print passes it for "Vorn_IPC" and "DLW_IPC".
// The exit code is the last result (10 when the library cannot be loaded,
// 2 for a usage error).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pl/codepage.h"
#include "pl/path.h"

namespace {

using PrintReportFn = int (*)(const char*, const char*, const char*);

struct Call {
    std::string path;  // GBK
    std::string data;
    std::string label;
    bool hasLabel = false;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: vornreport-print [--library PATH] [--cycles N] TEMPLATE [DATA [LABEL]] "
                 "[-- TEMPLATE [DATA [LABEL]]]...\n");
    return 2;
}

std::string Gbk(const char* utf8) {
    return pl::cp::ToGbk(pl::Utf8String::FromBytes(utf8));
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps its one-time caches behind encoded offsets that the
// leak checker cannot follow; they are not leaks of a print.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif

int main(int argc, char** argv) {
    std::string library = pl::NativePath(pl::GetModuleDir()) + "/libVornReport.so";
    long cycles = 1;
    int i = 1;
    while (i + 1 < argc && argv[i][0] == '-' && argv[i][1] == '-' && argv[i][2] != '\0') {
        if (std::strcmp(argv[i], "--library") == 0) {
            library = argv[i + 1];
        } else if (std::strcmp(argv[i], "--cycles") == 0) {
            cycles = std::strtol(argv[i + 1], nullptr, 10);
        } else {
            return Usage();
        }
        i += 2;
    }
    if (library.empty() || library[0] != '/' || cycles < 1) {
        return Usage();
    }
    std::vector<Call> calls;
    while (i < argc) {
        std::vector<const char*> words;
        for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
            words.push_back(argv[i]);
        }
        ++i;  // past "--"
        if (words.empty() || words.size() > 3) {
            return Usage();
        }
        Call c;
        c.path = pl::FromNativePath(words[0]);
        c.data = words.size() > 1 ? Gbk(words[1]) : "";
        c.hasLabel = words.size() > 2;
        c.label = c.hasLabel ? Gbk(words[2]) : "";
        calls.push_back(std::move(c));
    }
    if (calls.empty()) {
        return Usage();
    }

    int result = 0;
    for (long cycle = 0; cycle < cycles; ++cycle) {
        for (const Call& c : calls) {
            void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) {
                std::fprintf(stderr, "cannot load %s: %s\n", library.c_str(), ::dlerror());
                return 10;
            }
            auto print = reinterpret_cast<PrintReportFn>(::dlsym(handle, "PrintReport"));
            if (print == nullptr) {
                std::fprintf(stderr, "%s has no PrintReport\n", library.c_str());
                ::dlclose(handle);
                return 10;
            }
            result = print(c.data.c_str(), c.hasLabel ? c.label.c_str() : nullptr, c.path.c_str());
            ::dlclose(handle);
            std::printf("%d\n", result);
            std::fflush(stdout);
        }
    }
    return result;
}
