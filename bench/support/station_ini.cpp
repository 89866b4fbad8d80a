/*
 * Generates INI text, stores it in a temporary folder and times inih reading it back. Generator
 * and parse check share the same two size constants, so the complete file must exist before timing
 * starts. Setup failures abort the process; a failed parse only skips that benchmark.
 */
#include "station_ini.h"

#include <ini.h>
#include <pl/str.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace qvbench {

std::string StationSections(int first) {
    std::string text;
    // With first = 1 this yields 59 sections, 590 keys; the caller's own section must supply the
    // other 10.
    for (int s = first; s < kSections; ++s) {
        text += pl::str::Format("[Section%02d]\r\n", s);
        // Values number keys across the file: section 3, key 4 carries 34.
        for (int k = 0; k < kKeysPerSection; ++k) {
            // "设备名称" in GBK, spelled as bytes so the text is the same
            // whatever the compiler's literal code page.
            text += pl::str::Format("sKey%02d=\xC9\xE8\xB1\xB8\xC3\xFB\xB3\xC6%d D:\\line\\%d\r\n",
                                    k, s * kKeysPerSection + k, k);
        }
        text += "\r\n";
    }
    return text;
}

ScratchFolder::ScratchFolder(std::initializer_list<const char*> templates) {
    for (const char* name : templates) {
        // mkdtemp overwrites the X's in place, so it needs a writable, NUL-terminated copy.
        std::vector<char> folder(name, name + std::char_traits<char>::length(name) + 1);
        if (::mkdtemp(folder.data()) != nullptr) {
            path_ = folder.data();
            return;
        }
    }
    std::abort();
}

ScratchFolder::~ScratchFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void WriteFileOrAbort(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
        std::abort();
    }
    std::fclose(f);
}

namespace {

int CountEntry(void* user, const char*, const char*, const char*) {
    ++*static_cast<int*>(user);
    // inih treats zero as a handler error.
    return 1;
}

}  // namespace

void InihFullParse(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        int entries = 0;
        if (ini_parse(path.c_str(), CountEntry, &entries) != 0 ||
            entries != kSections * kKeysPerSection) {
            state.SkipWithError("inih did not parse the file");
            break;
        }
        benchmark::DoNotOptimize(entries);
    }
}

}  // namespace qvbench
