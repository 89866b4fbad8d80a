// Fuzzes merge patches. The input is two documents separated by a line
// feed. The second is applied to a copy of the first; a patch is generated
// from the first to the second; the two are compared. Where a merge patch
// can express the change (no object of the second document holds a null
// member, and no object repeats a member name), applying the generated
// patch to a copy of the first must give the second. Every block is given
// back. Generation writes trace lines to standard output, so it goes to
// /dev/null here.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "rz/json.h"
#include "rz/log.h"
#include "rzu_json.h"
#include "rzu_json_patch.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

int Kind(const JSON* node) {
    return node->type & JSON_TypeMask;
}

// The tree with object members in key order; numbers by their exact value.
std::string Canonical(const JSON* node) {
    switch (Kind(node)) {
        case JSON_Number: {
            char text[64];
            // + 0.0 turns -0 into 0: the two are equal numbers and print alike.
            std::snprintf(text, sizeof text, "%a/%d", node->numValue + 0.0, node->intValue);
            return text;
        }
        case JSON_String:
            return "\"" + std::string(node->strValue != nullptr ? node->strValue : "") + "\"";
        case JSON_Array:
        case JSON_Object: {
            std::vector<std::pair<std::string, std::string>> items;
            for (const JSON* c = node->child; c != nullptr; c = c->next) {
                items.emplace_back(Kind(node) == JSON_Object ? c->key : "", Canonical(c));
            }
            if (Kind(node) == JSON_Object) {
                std::sort(items.begin(), items.end());
            }
            std::string out = Kind(node) == JSON_Object ? "{" : "[";
            for (const auto& item : items) {
                out += item.first + ":" + item.second + ",";
            }
            return out + "}";
        }
        default:
            return std::to_string(node->type);
    }
}

// No object below node holds a null member or repeats a member name.
bool Expressible(const JSON* node, bool nullsAllowed) {
    std::set<std::string> names;
    for (const JSON* c = node->child; c != nullptr; c = c->next) {
        if (Kind(node) == JSON_Object) {
            if ((!nullsAllowed && Kind(c) == JSON_NULL) || !names.insert(c->key).second) {
                return false;
            }
        }
        if (!Expressible(c, nullsAllowed)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<unsigned char>* memory = new std::vector<unsigned char>(8 << 20);
    RZ_Log()->setLevel(RZ_LOG_NONE);
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\n');
    if (split == std::string::npos) {
        return 0;
    }
    RZ_Alloc* a = RZ_Alloc_Create(memory->data(), static_cast<int>(memory->size()));
    RZ_JSON* from = RZ_JSON_Parse(a, input.substr(0, split).c_str());
    RZ_JSON* to = RZ_JSON_Parse(a, input.substr(split + 1).c_str());
    if (from != nullptr && to != nullptr) {
        // Apply the second document as a patch to a copy of the first.
        RZ_JSON* target = RZ_JSON_Duplicate(a, from);
        Check(target != nullptr);
        Check(RZ_JSON_MergePatch(target, to) == target);
        RZ_JSON_Free(&target);

        // Compare: a tree equals its copy; any two trees give a known code.
        RZ_JSON* copy = RZ_JSON_Duplicate(a, to);
        Check(JSONUtils_compare(copy, to) == 0);
        RZ_JSON_Free(&copy);
        int code = JSONUtils_compare(from, to);
        Check(code <= 0 && code >= -6);

        // Generate, and check the round trip where a patch can express it.
        const std::string want = Canonical(to);
        RZ_JSON* patch = RZ_JSON_CreatePatch(a, from, to);
        if (Expressible(from, true) && Expressible(to, false)) {
            RZ_JSON* result = RZ_JSON_Duplicate(a, from);
            if (patch != nullptr) {
                result = RZ_JSON_MergePatch(result, patch);
            }
            Check(Canonical(result) == want);
            RZ_JSON_Free(&result);
        }
        RZ_JSON_Free(&patch);
    }
    RZ_JSON_Free(&to);
    RZ_JSON_Free(&from);
    Check(a->usage(a) == 0);
    return 0;
}
