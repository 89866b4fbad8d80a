// The byte-buffer writer: byte orders, the exact-fill and overflow edges,
// refused arguments and the hexadecimal dump.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "rz/bufio.h"
#include "test_support.h"

namespace {

using rztest::Captured;
using rztest::ExpectLine;
using rztest::LogLine;
using rztest::LogStateGuard;
using rztest::MaskLineNumbers;

// Drives a writer record laid over a caller's array. A reset binds the record to the array, the
// put calls append at its cursor, and the tests compare the first size bytes of mem with the
// expected ones. Calls that may log run inside a capture, so the messages are checked along with
// the return codes, with line numbers masked where a failed condition is reported.
std::vector<unsigned char> Written(const RZ_BufIO& io) {
    return std::vector<unsigned char>(io.mem, io.mem + io.size);
}

TEST(BufIO, RecordHoldsNaturalTypesInItsOrder) {
    RZ_BufIO io;
    // Each check compares one field with its neighbour, so together they fix the whole order
    // without fixing padding or exact offsets.
    EXPECT_LT(offsetof(RZ_BufIO, mem), offsetof(RZ_BufIO, mem_end));
    EXPECT_LT(offsetof(RZ_BufIO, mem_end), offsetof(RZ_BufIO, len));
    EXPECT_LT(offsetof(RZ_BufIO, len), offsetof(RZ_BufIO, ptr));
    EXPECT_LT(offsetof(RZ_BufIO, ptr), offsetof(RZ_BufIO, reserved));
    EXPECT_LT(offsetof(RZ_BufIO, reserved), offsetof(RZ_BufIO, size));
    EXPECT_EQ(sizeof io.ptr, sizeof(void*));
}

TEST(BufIO, IntegerByteOrders) {
    struct Case {
        const char* name;
        // A std::function lets one table hold put calls whose value types differ. The 16-bit rows
        // pass 0xAABB1122 to show that only the low half, 0x1122, is written.
        std::function<int(RZ_BufIO*)> put;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"LE16", [](RZ_BufIO* io) { return RZ_BufIO_PutLE16(io, 0xAABB1122u); }, {0x22, 0x11}},
        {"BE16", [](RZ_BufIO* io) { return RZ_BufIO_PutBE16(io, 0xAABB1122u); }, {0x11, 0x22}},
        {"LE24",
         [](RZ_BufIO* io) { return RZ_BufIO_PutLE24(io, 0x00112233u); },
         {0x33, 0x22, 0x11}},
        {"BE24",
         [](RZ_BufIO* io) { return RZ_BufIO_PutBE24(io, 0x00112233u); },
         {0x11, 0x22, 0x33}},
        {"LE32",
         [](RZ_BufIO* io) { return RZ_BufIO_PutLE32(io, 0x11223344u); },
         {0x44, 0x33, 0x22, 0x11}},
        {"BE32",
         [](RZ_BufIO* io) { return RZ_BufIO_PutBE32(io, 0x11223344u); },
         {0x11, 0x22, 0x33, 0x44}},
        {"BE64",
         [](RZ_BufIO* io) { return RZ_BufIO_PutBE64(io, 0x0102030405060708ull); },
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"LE64",
         [](RZ_BufIO* io) { return RZ_BufIO_PutLE64(io, 0x0102030405060708ull); },
         {8, 7, 6, 5, 4, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Twice the widest write, so no case reaches the end of the buffer.
        unsigned char buffer[16];
        RZ_BufIO io;
        ASSERT_EQ(RZ_BufIO_Reset(buffer, sizeof buffer, &io), 0);
        EXPECT_EQ(c.put(&io), 0);
        EXPECT_EQ(Written(io), c.bytes);
        EXPECT_EQ(RZ_BufIO_Size(&io), static_cast<int>(c.bytes.size()));
    }
}

TEST(BufIO, ExactFillLogsFullOnceAndTheNextByteIsRefused) {
    LogStateGuard guard;
    // The full-buffer message is a debug one, so the level has to admit it.
    RZ_Log()->setLevel(RZ_LOG_DEBUG);
    unsigned char buffer[4];
    RZ_BufIO io;
    RZ_BufIO_Reset(buffer, sizeof buffer, &io);
    std::string out = Captured([&] { EXPECT_EQ(RZ_BufIO_PutLE32(&io, 0x01020304u), 0); });
    // Comparing the whole output shows that the message comes once for the integer, not once for
    // each of its four bytes.
    EXPECT_EQ(out, LogLine(RZ_LOG_DEBUG, "BufIO: Buffer Full."));
    EXPECT_EQ(RZ_BufIO_Endof(&io), 1);

    out = Captured([&] { EXPECT_EQ(RZ_BufIO_PutByte(&io, 0xFF), -1); });
    // With the cursor at mem_end, one more byte fails the condition, and the size checked next
    // stays at 4.
    EXPECT_EQ(MaskLineNumbers(out),
              ExpectLine("RZ_BufIO_PutByte", "BufIO->ptr + 1 <= BufIO->mem_end"));
    EXPECT_EQ(RZ_BufIO_Size(&io), 4);
    // A run of 0 bytes is no write at all, so it succeeds into a full buffer.
    EXPECT_EQ(RZ_BufIO_PutBytes(&io, "x", 0), 0);
}

TEST(BufIO, PartialIntegerKeepsItsFirstBytes) {
    LogStateGuard guard;
    unsigned char buffer[4];
    RZ_BufIO io;
    RZ_BufIO_Reset(buffer, sizeof buffer, &io);
    ASSERT_EQ(RZ_BufIO_PutByte(&io, 0xEE), 0);
    // An integer goes out byte by byte, so 0x44, 0x33 and 0x22 fill the three free places before
    // 0x11 is refused. Nothing is rolled back: after a -1 the caller finds a partial value in the
    // buffer.
    std::string out = Captured([&] { EXPECT_EQ(RZ_BufIO_PutLE32(&io, 0x11223344u), -1); });
    EXPECT_EQ(MaskLineNumbers(out),
              ExpectLine("RZ_BufIO_PutByte", "BufIO->ptr + 1 <= BufIO->mem_end"));
    EXPECT_EQ(RZ_BufIO_Size(&io), 4);  // three of the four bytes
    EXPECT_EQ(Written(io), (std::vector<unsigned char>{0xEE, 0x44, 0x33, 0x22}));
}

TEST(BufIO, RunsAndStrings) {
    LogStateGuard guard;
    unsigned char buffer[6];
    RZ_BufIO io;
    RZ_BufIO_Reset(buffer, sizeof buffer, &io);
    EXPECT_EQ(RZ_BufIO_PutString(&io, "ab"), 0);
    // The terminator is written too, so "ab" uses three of the six bytes.
    EXPECT_EQ(Written(io), (std::vector<unsigned char>{'a', 'b', 0}));
    // A run that does not fit writes nothing at all.
    std::string out = Captured([&] { EXPECT_EQ(RZ_BufIO_PutBytes(&io, "wxyz", 4), -1); });
    EXPECT_EQ(MaskLineNumbers(out),
              ExpectLine("RZ_BufIO_PutBytes", "BufIO->ptr + len <= BufIO->mem_end"));
    // Three used plus four wanted is 7, over the 6 available. The length is checked before
    // copying, unlike the byte-by-byte integers.
    EXPECT_EQ(RZ_BufIO_Size(&io), 3);
    // A negative length is refused and must not move the cursor backwards.
    out = Captured([&] { EXPECT_EQ(RZ_BufIO_PutBytes(&io, "xyz", -1), -1); });
    EXPECT_EQ(RZ_BufIO_Size(&io), 3);
    // A string that does not fit is a run that does not fit.
    out = Captured([&] { EXPECT_EQ(RZ_BufIO_PutString(&io, "xyz"), -1); });
    EXPECT_EQ(MaskLineNumbers(out),
              ExpectLine("RZ_BufIO_PutBytes", "BufIO->ptr + len <= BufIO->mem_end"));
    // "xyz" needs four bytes with its terminator and only three are left. The same three letters
    // fit next as a run without one.
    EXPECT_EQ(RZ_BufIO_Size(&io), 3);
    EXPECT_EQ(RZ_BufIO_PutBytes(&io, "xyz", 3), 0);
    // memcmp is needed because the terminator of "ab" stays in the middle of the data.
    EXPECT_EQ(std::memcmp(buffer, "ab\0xyz", 6), 0);
    EXPECT_EQ(RZ_BufIO_Endof(&io), 1);
}

TEST(BufIO, RefusedArgumentsLeaveTheRecordAlone) {
    LogStateGuard guard;
    unsigned char buffer[8];
    RZ_BufIO io;
    // A known pattern in the record lets the comparison after the loop reveal any field that a
    // refused call changed.
    std::memset(&io, 0x5A, sizeof io);
    RZ_BufIO before = io;
    struct Case {
        // The condition texts carry NULL in its expanded form, so rewording a check in the writer
        // means updating these strings.
        const char* condition;
        std::function<int()> call;
        // Endof answers 0 for a null record, while the other refused calls answer -1.
        int result;
    } cases[] = {
        {"len > 0", [&] { return RZ_BufIO_Reset(buffer, 0, &io); }, -1},
        {"len > 0", [&] { return RZ_BufIO_Reset(buffer, -5, &io); }, -1},
        {"(((void *)0)) != mem", [&] { return RZ_BufIO_Reset(nullptr, 8, &io); }, -1},
        {"(((void *)0)) != BufIO", [&] { return RZ_BufIO_Reset(buffer, 8, nullptr); }, -1},
        {"(((void *)0)) != BufIO", [&] { return RZ_BufIO_PutByte(nullptr, 1); }, -1},
        {"(((void *)0)) != BufIO", [&] { return RZ_BufIO_PutLE64(nullptr, 1); }, -1},
        {"(((void *)0)) != BufIO", [&] { return RZ_BufIO_Size(nullptr); }, -1},
        {"(((void *)0)) != BufIO", [&] { return RZ_BufIO_Endof(nullptr); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        int result = 0;
        std::string out = Captured([&] { result = c.call(); });
        EXPECT_EQ(result, c.result);
        // Searching for the condition alone lets rows from different functions share one check.
        EXPECT_NE(MaskLineNumbers(out).find(std::string("Expect Condition ( \"") + c.condition),
                  std::string::npos)
            << out;
    }
    EXPECT_EQ(std::memcmp(&io, &before, sizeof io), 0);

    // The record still holds the fill pattern, so it needs a real reset before any put call can
    // use it.
    RZ_BufIO_Reset(buffer, sizeof buffer, &io);
    std::string out = Captured([&] {
        EXPECT_EQ(RZ_BufIO_PutBytes(&io, nullptr, 2), -1);
        EXPECT_EQ(RZ_BufIO_PutString(&io, nullptr), -1);
    });
    // A string is written as a run, so a null text is refused as a null run.
    const std::string nullRun = ExpectLine("RZ_BufIO_PutBytes", "(((void *)0)) != buf");
    // Both refusals name the run function, so the expected output is the same line twice.
    EXPECT_EQ(MaskLineNumbers(out), nullRun + nullRun);
    EXPECT_EQ(RZ_BufIO_Size(&io), 0);
}

TEST(BufIO, DumpOfTwentyBytes) {
    const unsigned char bytes[20] = {'Q', 'V',  '-',  'I',  'P',  'C',  ' ', '2', '2', '1',
                                     '0', 0x00, 0x01, 0x7F, 0x80, 0xFF, '!', '~', ' ', '\n'};
    unsigned char buffer[32];
    RZ_BufIO io;
    RZ_BufIO_Reset(buffer, sizeof buffer, &io);
    ASSERT_EQ(RZ_BufIO_PutBytes(&io, bytes, sizeof bytes), 0);
    std::string out = Captured([&] { RZ_BufIO_Dump(&io); });
    // Rows hold 16 bytes, so 20 bytes make one full row and one of four, padded to keep the text
    // column aligned. Spaces, control bytes and values from 0x80 appear as dots, as do the 12
    // empty places, but 0x7F is printed as it is.
    EXPECT_EQ(out,
              "    000000000 51 56 2d 49 50 43 20 32 32 31 30 00 01 7f 80 ff"
              "    | QV-IPC.2210..\x7f.. | \r\n"
              "    000000010 21 7e 20 0a                                    "
              "    | !~.............. | \r\n");
    // A null record prints nothing, not even a failed condition.
    EXPECT_EQ(Captured([] { RZ_BufIO_Dump(nullptr); }), "");
    RZ_BufIO_Reset(buffer, sizeof buffer, &io);
    EXPECT_EQ(Captured([&] { RZ_BufIO_Dump(&io); }), "");
}

}  // namespace
