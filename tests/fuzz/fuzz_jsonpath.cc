// Fuzzes the JSON path engine. The input is a path, a line feed and a
// document. Every path operation runs: query and collect on the document
// (which must not change), apply and drop on copies (which must stay sound
// trees: every child's parent and sibling links agree). After an apply,
// the path must find the node that was applied. Every block is given back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "rz/json.h"
#include "rz/log.h"
#include "rzu_json.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// Every link of the tree agrees with its neighbours.
void CheckLinks(const JSON* node) {
    const JSON* prev = nullptr;
    for (const JSON* c = node->child; c != nullptr; c = c->next) {
        Check(c->parent == node);
        Check(c->prev == prev);
        CheckLinks(c);
        prev = c;
    }
}

std::string Printed(RZ_JSON* node) {
    char* text = JSON_print(node, 0, 0);
    std::string result = text != nullptr ? text : "<fail>";
    node->allocator->freep(node->allocator, text);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<unsigned char>* memory = new std::vector<unsigned char>(1 << 20);
    RZ_Log()->setLevel(RZ_LOG_NONE);  // failed steps are expected
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\n');
    if (split == std::string::npos) {
        return 0;
    }
    const std::string path = input.substr(0, split);
    const std::string document = input.substr(split + 1);
    RZ_Alloc* a = RZ_Alloc_Create(memory->data(), static_cast<int>(memory->size()));

    RZ_JSON* root = RZ_JSON_Parse(a, document.c_str());
    if (root == nullptr) {
        Check(a->usage(a) == 0);
        return 0;
    }
    const std::string before = Printed(root);
    const char* p = path.c_str();

    RZ_JSON* found = RZ_JSON_QueryPath(root, p);
    if (found != nullptr) {
        Printed(found);
    }
    RZ_JSON* collected = RZ_JSON_QueryCollection(root, p);
    if (collected != nullptr) {
        CheckLinks(collected);
        RZ_JSON_Free(&collected);
    }
    Check(Printed(root) == before);

    RZ_JSON* copy = RZ_JSON_Duplicate(a, root);
    if (copy != nullptr) {
        RZ_JSON* item = RZ_JSON_CreateString(a, "applied");
        if (item != nullptr) {
            RZ_JSON* target = RZ_JSON_ApplyPath(copy, p, item);
            if (target == nullptr) {
                RZ_JSON_Free(&item);
            } else {
                Check(RZ_JSON_QueryPath(copy, p) == target);
                Check(RZ_JSON_TypeOf(target) == RZ_JSON_TYPE_STRING);
            }
        }
        CheckLinks(copy);
        RZ_JSON_Free(&copy);
    }
    copy = RZ_JSON_Duplicate(a, root);
    if (copy != nullptr) {
        RZ_JSON_DropPath(copy, p);
        CheckLinks(copy);
        RZ_JSON_Free(&copy);
    }
    RZ_JSON_Free(&root);
    Check(a->usage(a) == 0);
    return 0;
}
