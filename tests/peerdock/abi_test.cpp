// The device record's layout: the LP64 offsets a 64-bit host compiles
// against, the same in C and C++.
#include <gtest/gtest.h>

#include <cstddef>

#include "peerdock.h"

// Defined in abi_c11.c and declared by hand, so a change of signature there must be repeated here.
extern "C" size_t PdAbiCRecordSize(void);
extern "C" size_t PdAbiCOffset(int field);

namespace {

TEST(DeviceRecordAbi, Lp64LayoutIsTheSameInCAndCpp) {
    struct Row {
        const char* field;
        size_t cpp;
        size_t expected;
    };
    // Row order must match the case numbers in PdAbiCOffset, since the loop passes its index.
    // OnAlarmPull sits 17 eight-byte pointers after OnAuth: 128 + 136 = 264, and its own 8 bytes
    // end the record at 272.
    const Row rows[] = {
        {"MaxCh", offsetof(P2PDeviceRecord, MaxCh), 96},
        {"CamDesTable", offsetof(P2PDeviceRecord, CamDesTable), 104},
        {"ClockBias", offsetof(P2PDeviceRecord, ClockBias), 112},
        {"UserCtx", offsetof(P2PDeviceRecord, UserCtx), 120},
        {"OnAuth", offsetof(P2PDeviceRecord, OnAuth), 128},
        {"OnAlarmPull", offsetof(P2PDeviceRecord, OnAlarmPull), 128 + 17 * 8},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.field);
        EXPECT_EQ(row.cpp, row.expected);
        EXPECT_EQ(PdAbiCOffset(index++), row.expected);
    }
    EXPECT_EQ(sizeof(P2PDeviceRecord), 272u);
    EXPECT_EQ(PdAbiCRecordSize(), 272u);
}

}  // namespace
