// Separate documents on separate allocators may be used by separate
// threads at once: the JSON, path, patch and INI code keeps no state of its
// own between calls (run under ThreadSanitizer by the tsan preset).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "rz/json.h"
#include "rz/log.h"
#include "rz/plainini.h"
#include "test_support.h"

namespace {

// One round of work on a private arena; returns what it produced.
std::string Work(int id) {
    rztest::ArenaBuffer buffer(256 << 10);
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    std::string out;
    std::string text = R"({"id":)" + std::to_string(id) +
                       R"(,"list":[{"k":1,"v":"a"},{"k":2,"v":"b"}],"cfg":{"x":1}})";
    RZ_JSON* root = RZ_JSON_Parse(a, text.c_str());
    RZ_JSON* found = RZ_JSON_QueryCollection(root, "$.list[?(@.k==2)]");
    out += RZ_JSON_Stringify(found, 0);
    RZ_JSON_Free(&found);
    RZ_JSON_ApplyPath(root, "$.cfg.y[1]", RZ_JSON_CreateNumber(a, id));
    RZ_JSON* patch = RZ_JSON_Parse(a, R"({"cfg":{"x":null},"list":null})");
    root = RZ_JSON_MergePatch(root, patch);
    char script[128];
    RZ_JSON_ToJSVar(root, "v", script, sizeof script);
    out += script;
    RZ_JSON_Free(&patch);
    RZ_JSON_Free(&root);

    RZ_PlainINI* ini = RZ_PlainINI_Parse(a, "[net]\r\nip = 10.0.0.1\r\n");
    ini->writeInt(ini, "net", "id", id);
    char ini_text[64];
    int size = sizeof ini_text;
    ini->toText(ini, ini_text, &size);
    out += ini_text;
    RZ_PlainINI_Free(&ini);
    if (a->usage(a) != 0) {
        out += "<leak>";
    }
    return out;
}

TEST(RzJsonThreads, SeparateDocumentsInParallel) {
    rztest::LogStateGuard guard;
    RZ_Log()->setLevel(RZ_LOG_NONE);
    const int kThreads = 4;
    const int kRounds = 50;
    std::vector<std::string> expected;
    for (int t = 0; t < kThreads; ++t) {
        expected.push_back(Work(t));
    }
    std::vector<std::string> last(kThreads);
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                last[t] = Work(t);
                mismatches[t] += last[t] != expected[t];
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(mismatches[t], 0) << last[t];
    }
    EXPECT_EQ(expected[1], R"([{"k":2,"v":"b"}]var v={id:1,cfg:{y:[0,1]}};[net])"
                           "\r\nip=10.0.0.1\r\nid=1\r");
}

}  // namespace
