// Fuzzes the PlainINI document: parse any text, render it into a small and
// a large buffer, parse the rendering again. Neither buffer may be passed
// (the small one is its own heap block), and where the rendering can show
// every entry (no section or key name holds "[", no key stands before the
// first section) both documents must read the same values.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rz/log.h"
#include "rz/plainini.h"
#include "rzu_plainini.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// 1 when rendering shows every entry of the document.
bool FullyRendered(RZ_PlainINI* ini) {
    PlainINIBlock* block = ini_block(ini);
    for (const JSON* s = block->sectionNames->child; s != nullptr; s = s->next) {
        if (std::strchr(s->key, '[') != nullptr) {
            return false;
        }
    }
    for (const JSON* e = block->sectionKeys->child; e != nullptr; e = e->next) {
        const char* bracket = std::strchr(e->key, '[');
        if (bracket == e->key || std::strchr(bracket + 1, '[') != nullptr) {
            return false;
        }
    }
    return true;
}

int Entries(RZ_PlainINI* ini) {
    int n = 0;
    for (const JSON* e = ini_block(ini)->sectionKeys->child; e != nullptr; e = e->next) {
        ++n;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<unsigned char>* memory = new std::vector<unsigned char>(4 << 20);
    RZ_Log()->setLevel(RZ_LOG_NONE);
    const std::string text(reinterpret_cast<const char*>(data), size);
    RZ_Alloc* a = RZ_Alloc_Create(memory->data(), static_cast<int>(memory->size()));
    RZ_PlainINI* ini = RZ_PlainINI_Parse(a, text.c_str());
    if (ini == nullptr) {
        Check(a->usage(a) == 0);
        return 0;
    }

    const int smallSize = 24;
    std::unique_ptr<char[]> small(new char[smallSize]);
    int length = smallSize;
    int result = ini->toText(ini, small.get(), &length);
    Check(length >= 0);
    Check(result == (length <= smallSize ? 0 : -1));
    Check(std::strlen(small.get()) == (result == 0 && length > 0 ? size_t(length) - 1 : 0));

    std::vector<char> large(static_cast<size_t>(length) + 1);
    int largeLength = static_cast<int>(large.size());
    Check(ini->toText(ini, large.data(), &largeLength) == 0);
    Check(largeLength == length);

    RZ_PlainINI* again = RZ_PlainINI_Parse(a, large.data());
    Check(again != nullptr);
    if (FullyRendered(ini)) {
        Check(Entries(again) == Entries(ini));
        for (const JSON* e = ini_block(ini)->sectionKeys->child; e != nullptr; e = e->next) {
            std::string section(e->key, std::strchr(e->key, '['));
            const char* key = std::strchr(e->key, '[') + 1;
            const char* value = again->read(again, section.c_str(), key, nullptr);
            Check(value != nullptr && std::strcmp(value, e->strValue) == 0);
        }
    }
    RZ_PlainINI_Free(&again);
    RZ_PlainINI_Free(&ini);
    Check(a->usage(a) == 0);
    return 0;
}
