// Fuzzes the JSON core with any text: parse, print compact and formatted,
// parse each print again, copy, minify, delete; on a 64 KiB arena (where
// running out of memory is common) and on a 16 MiB arena. Every path must
// end with the arena empty; on the large arena every print must parse and
// keep the tree's shape.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rz/log.h"
#include "rzu_json.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// The tree without its numbers' values, which printing rounds on purpose;
// a number that is not finite prints as null.
void Shape(const JSON* node, std::string* out) {
    for (; node != nullptr; node = node->next) {
        out->append(node->key != nullptr ? node->key : "<no key>");
        out->push_back(':');
        int kind = node->type & JSON_TypeMask;
        if (kind == JSON_Number && !std::isfinite(node->numValue)) {
            kind = JSON_NULL;
        }
        out->push_back(static_cast<char>('0' + kind));
        if ((node->type & JSON_TypeMask) == JSON_String && node->strValue != nullptr) {
            out->append(node->strValue);
        }
        out->push_back('{');
        Shape(node->child, out);
        out->push_back('}');
    }
}

std::string ShapeOf(const JSON* root) {
    std::string out;
    if (root != nullptr) {
        JSON* next = root->next;  // a root has no siblings; shape only the tree
        const_cast<JSON*>(root)->next = nullptr;
        Shape(root, &out);
        const_cast<JSON*>(root)->next = next;
    }
    return out;
}

void RunOn(RZ_Alloc* a, const std::string& text, bool roomy) {
    JSON* root = JSON_parse(a, text.c_str());
    if (root != nullptr) {
        const std::string shape = ShapeOf(root);
        for (int formatted = 0; formatted < 2; ++formatted) {
            char* printed = JSON_print(root, 0, formatted);
            Check(printed != nullptr || !roomy);
            if (printed == nullptr) {
                continue;
            }
            JSON* again = JSON_parse(a, printed);
            Check(again != nullptr || !roomy);
            if (again != nullptr) {
                Check(ShapeOf(again) == shape);
                JSON_delete(again);
            }
            a->freep(a, printed);
        }
        JSON* copy = JSON_duplicate(a, root);
        Check(copy != nullptr || !roomy);
        if (copy != nullptr) {
            Check(ShapeOf(copy) == shape);
            JSON_delete(copy);
        }
        JSON_delete(root);
    }
    Check(a->usage(a) == 0);

    std::vector<char> minified(text.begin(), text.end());
    minified.push_back('\0');
    JSON_minify(minified.data());
    Check(std::strlen(minified.data()) <= text.size());
    JSON_delete(JSON_parse(a, minified.data()));
    Check(a->usage(a) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<unsigned char>* small = new std::vector<unsigned char>(64 << 10);
    static std::vector<unsigned char>* large = new std::vector<unsigned char>(16 << 20);
    RZ_Log()->setLevel(RZ_LOG_NONE);  // out-of-memory lines are expected
    const std::string text(reinterpret_cast<const char*>(data), size);
    RunOn(RZ_Alloc_Create(small->data(), static_cast<int>(small->size())), text, false);
    RunOn(RZ_Alloc_Create(large->data(), static_cast<int>(large->size())), text, size < (16 << 10));
    return 0;
}
