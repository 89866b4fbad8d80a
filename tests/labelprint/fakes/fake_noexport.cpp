// A label library without its export: "PrintReport" is not found in it.
#include <cstdio>
#include <cstdlib>

namespace {
void Append(const char* line) {
    if (const char* path = std::getenv("LABELPRINT_FAKE_LOG")) {
        if (FILE* f = std::fopen(path, "ab")) {
            std::fprintf(f, "%s\n", line);
            std::fclose(f);
        }
    }
}
__attribute__((constructor)) void Loaded() {
    Append("load");
}
__attribute__((destructor)) void Unloaded() {
    Append("unload");
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int PrintSomethingElse() {
    return 0;
}
