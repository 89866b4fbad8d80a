// The INI parser and the reads the station makes of Quorvex.ini (values,
// section names, key lists, whole sections) on any text, with buffers of
// every size allocated exactly so that a write past the end is caught; then
// one edit and the rules it must keep.
//
// Input: a few control bytes (buffer size, names, a value) and the file text.
// Only hex escapes below: the fuzz build has no GBK execution character set.
#include <fuzzer/FuzzedDataProvider.h>
#include <pl/inidoc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_check.h"

namespace {

using fuzz::Check;

// A buffer of exactly `size` bytes on the heap, so ASan sees any overrun.
std::unique_ptr<char[]> Buffer(pl::DWORD size) {
    return std::make_unique<char[]>(size ? size : 1);
}

void ReadAll(const pl::IniDocument& doc, const std::string& section, const std::string& key,
             pl::DWORD size) {
    auto out = Buffer(size);
    pl::DWORD n = doc.GetString(section.c_str(), key.c_str(), "def  ", out.get(), size);
    Check(size == 0 ? n == 0 : n < size && out[n] == '\0');

    n = doc.GetString(nullptr, nullptr, nullptr, out.get(), size);  // section names
    Check(size == 0 || n <= size - 1);
    n = doc.GetString(section.c_str(), nullptr, nullptr, out.get(), size);  // key names
    Check(size == 0 || n <= size - 1);
    n = doc.GetSection(section, out.get(), size);
    Check(size == 0 || n <= size - 1);
    if (size >= 2 && n > 0) {
        Check(out[n] == '\0');
    }
    (void)doc.GetInt(section, key, -1);
    (void)doc.String(section, key, "", size);
    for (std::string_view name : doc.SectionNames()) {
        (void)doc.KeyNames(name);
        (void)doc.SectionLines(name);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const pl::DWORD bufSize = in.ConsumeIntegralInRange<pl::DWORD>(0, 300);
    const std::string section = in.ConsumeRandomLengthString(24);
    const std::string key = in.ConsumeRandomLengthString(24);
    const std::string value = in.ConsumeRandomLengthString(24);
    const std::string text = in.ConsumeRemainingBytesAsString();

    pl::IniDocument doc(text);
    Check(doc.Text() == text);
    ReadAll(doc, section, key, bufSize);

    // Parsing what we hold gives the same answers (the parse is stable).
    pl::IniDocument again(doc.Text());
    Check(again.SectionNames() == doc.SectionNames());

    const auto namesBefore = doc.SectionNames().size();
    if (doc.Set(section, key, value)) {
        Check(pl::IniDocument::IsValidSectionName(section) &&
              pl::IniDocument::IsValidKeyName(key) && pl::IniDocument::IsValidValue(value));
        // The value reads back as written, up to the trimming and quote rules.
        auto got = doc.Value(section, key);
        Check(got.has_value());
        if (!value.empty() && value.front() != ' ' && value.front() != '\t' &&
            value.back() != ' ' && value.back() != '\t' && value.front() != '"' &&
            value.front() != '\'') {
            Check(*got == value);
        }
        // An edit adds at most one section.
        Check(doc.SectionNames().size() <= namesBefore + 1);
        ReadAll(doc, section, key, bufSize);
        doc.DeleteKey(section, key);
        doc.DeleteSection(section);
    } else {
        Check(doc.Text() == text);  // a refused edit changes nothing
    }
    return 0;
}
