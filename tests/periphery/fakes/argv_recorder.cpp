// A program that stands in for the label designer and the setup tool: it
// writes its arguments (each ended by a NUL byte) to "<its own path>.argv"
// and ends.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    char self[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        return 1;
    }
    const std::string file = std::string(self, static_cast<std::size_t>(n)) + ".argv";
    const std::string part = file + ".part";
    FILE* f = std::fopen(part.c_str(), "wb");
    if (f == nullptr) {
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        std::fputs(argv[i], f);
        std::fputc('\0', f);
    }
    std::fclose(f);
    return std::rename(part.c_str(), file.c_str()) == 0 ? 0 : 1;
}
