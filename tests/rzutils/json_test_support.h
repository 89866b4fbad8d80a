// Helpers of the exported-JSON tests: an arena fixture, parsing and
// printing shortcuts, and a canonical form that ignores member order.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "rz/json.h"
#include "rzu_json.h"
#include "test_support.h"

namespace rztest {

class JsonArena : public testing::Test {
  protected:
    ArenaBuffer buffer{4 << 20};
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());

    RZ_JSON* Parse(const std::string& text) {
        RZ_JSON* node = RZ_JSON_Parse(a, text.c_str());
        EXPECT_NE(node, nullptr) << text;
        return node;
    }
    // Compact text of a node, or "<null>".
    std::string Text(const RZ_JSON* node, bool formatted = false) {
        if (node == nullptr) {
            return "<null>";
        }
        char* text = JSON_print(node, 0, formatted ? 1 : 0);
        std::string result = text != nullptr ? text : "<fail>";
        node->allocator->freep(node->allocator, text);
        return result;
    }
};

// A second arena, for nodes that must live on another allocator.
struct SecondArena {
    ArenaBuffer buffer{1 << 20};
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
};

// The tree printed with object members sorted by key, so two trees that
// differ only in member order give the same text.
inline std::string Canonical(const JSON* node) {
    if (node == nullptr) {
        return "<null>";
    }
    int kind = node->type & JSON_TypeMask;
    if (kind == JSON_Array || kind == JSON_Object) {
        std::vector<std::pair<std::string, std::string>> items;
        for (const JSON* c = node->child; c != nullptr; c = c->next) {
            items.emplace_back(kind == JSON_Object && c->key != nullptr ? c->key : "",
                               Canonical(c));
        }
        if (kind == JSON_Object) {
            std::sort(items.begin(), items.end());
        }
        std::string out = kind == JSON_Object ? "{" : "[";
        for (size_t i = 0; i < items.size(); ++i) {
            out += i ? "," : "";
            if (kind == JSON_Object) {
                out += "\"" + items[i].first + "\":";
            }
            out += items[i].second;
        }
        return out + (kind == JSON_Object ? "}" : "]");
    }
    char* text = JSON_print(node, 0, 0);
    std::string out = text != nullptr ? text : "<fail>";
    node->allocator->freep(node->allocator, text);
    return out;
}

}  // namespace rztest
