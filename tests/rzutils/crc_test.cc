// CRC-32/ISO-HDLC: the check value, empty input, split updates, zlib's
// crc32 as a second opinion on random buffers, the width rule.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "rz/crc.h"
#include "test_support.h"

namespace {

using rztest::ArenaBuffer;
using rztest::Captured;
using rztest::LogLine;

// Checks the one-call CRC against the object form, which is created in an arena, updated in
// pieces, asked for its result and freed. Both accept width 32 only, and the arena's usage must be
// back at 0 once the object is freed.
TEST(Crc32, CheckValueEmptyInputAndSplitUpdates) {
    ArenaBuffer buffer(4096);
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    EXPECT_EQ(RZ_CRC_Compute(32, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(RZ_CRC_Compute(32, "", 0), 0u);

    RZ_CRC* crc = RZ_CRC_Create(a, 32);
    ASSERT_NE(crc, nullptr);
    char hex[16];
    // Before any update the hex text is four zeros, not eight.
    EXPECT_STREQ(static_cast<char*>(crc->result(crc, 1, hex, sizeof hex)), "0000");
    crc->update(crc, "1234", 4);
    crc->result(crc, 1, hex, sizeof hex);  // asking in between changes nothing
    crc->update(crc, "56789", 5);
    EXPECT_STREQ(static_cast<char*>(crc->result(crc, 1, hex, sizeof hex)), "cbf43926");
    uint32_t raw = 0;
    // Mode 0 stores the raw value, here read back as a native uint32_t.
    crc->result(crc, 0, &raw, sizeof raw);
    EXPECT_EQ(raw, 0xCBF43926u);
    EXPECT_EQ(crc->result(crc, 1, nullptr, 0), nullptr);
    RZ_CRC_Free(&crc);
    EXPECT_EQ(crc, nullptr);
    EXPECT_EQ(a->usage(a), 0);
}

TEST(Crc32, AgreesWithZlibOnRandomBuffers) {
    // A fixed seed repeats the same buffers on each run, so a failing index can be reproduced.
    std::mt19937 rng(20240601);
    for (int i = 0; i < 1000; ++i) {
        // Lengths run from 0 to 2999. For an empty vector data() may be null, and zlib then
        // returns its initial value, 0.
        std::vector<unsigned char> data(rng() % 3000);
        for (auto& b : data)
            b = static_cast<unsigned char>(rng());
        uLong expected = crc32(0L, data.data(), static_cast<uInt>(data.size()));
        ASSERT_EQ(RZ_CRC_Compute(32, data.data(), static_cast<int>(data.size())), expected) << i;
    }
}

TEST(Crc32, OnlyWidth32) {
    rztest::LogStateGuard guard;
    ArenaBuffer buffer(4096);
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    std::string out = Captured([&] {
        EXPECT_EQ(RZ_CRC_Create(a, 16), nullptr);
        // A refused width returns 0, the same as empty input, so only the log line tells them
        // apart.
        EXPECT_EQ(RZ_CRC_Compute(16, "123456789", 9), 0u);
    });
    EXPECT_EQ(out, LogLine(RZ_LOG_ERROR, "CRC: Support CRC32 Only.") +
                       LogLine(RZ_LOG_ERROR, "CRC: Support CRC32 Only."));
    out = rztest::MaskLineNumbers(Captured([] {
        // The address passed is valid but the handle it points to is null, which is the second
        // half of the condition.
        RZ_CRC* none = nullptr;
        RZ_CRC_Free(&none);
    }));
    EXPECT_EQ(out, rztest::ExpectLine("RZ_CRC_Free",
                                      "(((void *)0)) != CRC_r && (((void *)0)) != CRC_r[0]"));
}

}  // namespace
