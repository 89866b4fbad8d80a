// A stand-in for the label library: PrintReport records each call as one
// line "data<TAB>label name or <null><TAB>template path" in
// "printreport.calls" beside the library and returns 0.
#include <dlfcn.h>

#include <cstdio>
#include <string>

extern "C" __attribute__((visibility("default"))) int PrintReport(const char* data,
                                                                  const char* labelName,
                                                                  const char* templatePath) {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&PrintReport), &info) == 0 || info.dli_fname == nullptr) {
        return 5;
    }
    std::string file = info.dli_fname;
    file = file.substr(0, file.rfind('/') + 1) + "printreport.calls";
    FILE* f = std::fopen(file.c_str(), "ab");
    if (f == nullptr) {
        return 5;
    }
    std::fprintf(f, "%s\t%s\t%s\n", data != nullptr ? data : "<null>",
                 labelName != nullptr ? labelName : "<null>",
                 templatePath != nullptr ? templatePath : "<null>");
    std::fclose(f);
    return 0;
}
