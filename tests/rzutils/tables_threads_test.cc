// The AES and CRC tables are built once on first use, which here happens
// on several threads at the same moment: every thread must see whole
// tables (FIPS-197 C.1 and the CRC check value), and TSan no race.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "rz/aes.h"
#include "rz/crc.h"

namespace {

TEST(TablesThreads, FirstUseOnManyThreadsGivesWholeTables) {
    std::vector<std::thread> threads;
    std::vector<int> ok(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &ok] {
            const unsigned char key[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
            const unsigned char plain[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                             0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
            const unsigned char expected[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                                0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
            aes_ctx ctx;
            unsigned char out[16];
            bool aes = aes_set_key(&ctx, key, 16) == 0;
            aes_encrypt(&ctx, out, plain);
            aes = aes && std::memcmp(out, expected, 16) == 0;
            bool crc = RZ_CRC_Compute(32, "123456789", 9) == 0xCBF43926u;
            ok[static_cast<size_t>(t)] = aes && crc;
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(ok, std::vector<int>(8, 1));
}

}  // namespace
