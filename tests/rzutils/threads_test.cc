// What several threads may do at once: log (every line arrives whole),
// parse on their own arenas (each thread keeps its own error position),
// and use Base64, which holds no state.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rz/base64.h"
#include "rz/log.h"
#include "rzu_json.h"
#include "test_support.h"

namespace {

// Runs the logger, the JSON parser and the Base64 functions on several threads at once and checks
// the results after joining them. Each thread's data depends on its number t, so output mixed up
// between threads would show as a wrong value. The logger is shared by all threads, whereas each
// parsing thread has its own arena. The parser and Base64 tests count mismatches in an atomic that
// is checked once at the end.
constexpr int kThreads = 4;

TEST(RzThreads, LogLinesNeverMix) {
    rztest::LogStateGuard guard;
    RZ_Log()->setLevel(RZ_LOG_WARN);  // set before the threads start
    constexpr int kLines = 150;
    std::string out = rztest::Captured([] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                // Bodies of 50, 350, 650 and 950 characters, each of one letter per thread, so a
                // foreign piece in a line is visible.
                std::string body(static_cast<size_t>(50 + 300 * t), static_cast<char>('a' + t));
                for (int i = 0; i < kLines; ++i) {
                    RZ_Log()->warn("t%d %d %s", t, i, body.c_str());
                    // Below the level set above. If it were printed, the line would fail the
                    // pattern in the reading loop.
                    RZ_Log()->info("dropped");
                }
            });
        }
        // The joins belong inside the captured call, so that every line is written before the
        // capture ends.
        for (auto& thread : threads) {
            thread.join();
        }
    });
    std::vector<int> seen(kThreads, 0);
    std::istringstream lines(out);
    std::string line;
    // Splitting at the newline leaves the carriage return on the line, which is why the expected
    // text ends with one.
    while (std::getline(lines, line, '\n')) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "\033[33m[  warn] t%d %d ", &t, &i), 2) << line;
        // Must come before t is used as a length and as an index.
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        std::string body(static_cast<size_t>(50 + 300 * t), static_cast<char>('a' + t));
        EXPECT_EQ(line, "\033[33m[  warn] t" + std::to_string(t) + " " + std::to_string(i) + " " +
                            body + "\033[0m\r");
        ++seen[static_cast<size_t>(t)];
    }
    // The comparison above finds damaged lines; this count finds lost or doubled ones.
    for (int count : seen) {
        EXPECT_EQ(count, kLines);
    }
}

TEST(RzThreads, ParseErrorPositionIsPerThread) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong] {
            rztest::ArenaBuffer buffer(1 << 14);
            RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
            // Thread t's text fails at offset 2 + t.
            std::string text = "[" + std::string(static_cast<size_t>(t), ' ') + "1 x]";
            for (int i = 0; i < 2000; ++i) {
                JSON* ok = JSON_parse(a, "[1,2,{\"k\":\"v\"}]");
                JSON_delete(ok);
                // For t = 2 the text is "[  1 x]" and the x stands at index 5, that is 3 + t. A
                // usage of 0 shows that the failed parse kept no memory and that the good one was
                // fully deleted.
                if (JSON_parse(a, text.c_str()) != nullptr ||
                    JSON_getErrorPos() != text.c_str() + 3 + t || a->usage(a) != 0) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST(RzThreads, Base64HoldsNoState) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong] {
            // The lengths 100 to 103 cover every remainder modulo 3, so both padded and unpadded
            // text occurs. The longest encodes to 140 characters, well within the buffers.
            std::string data(static_cast<size_t>(100 + t), static_cast<char>(t));
            char text[256];
            char back[256];
            for (int i = 0; i < 2000; ++i) {
                int n = RZ_Base64_EncodeV2(data.data(), static_cast<int>(data.size()), text,
                                           sizeof text);
                int m = RZ_Base64_DecodeV2(text, back, sizeof back);
                // The length is compared first, so a negative m never reaches the string
                // constructor. Thread 0 sends only NUL bytes, so the result must be compared by
                // length.
                if (n <= 0 || m != static_cast<int>(data.size()) ||
                    std::string(back, static_cast<size_t>(m)) != data) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
