// H.264 Annex B start codes: the edge cases, and a real stream made by
// Debian's ffmpeg (libx264) walked unit by unit against an independent
// scan in the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qvtest/temp_dir.h"
#include "rz/h264.h"
#include "test_support.h"

namespace {

using rztest::Captured;
using rztest::ExpectLine;
using rztest::MaskLineNumbers;
using Bytes = std::vector<unsigned char>;

// A start code is 00 00 01 or the same with one more zero in front. Buffers short enough to count
// by hand check recognising a code at the first byte, then searching for one, then removing it.
TEST(H264, StartCodeSizeSeekAndStrip) {
    struct SizeCase {
        Bytes data;
        int result;
        int size;
    } sizes[] = {{{0, 0, 1, 0x65}, 0, 3},
                 {{0, 0, 0, 1, 0x65}, 0, 4},
                 {{0, 1, 0x65}, -1, 0},
                 {{0, 0}, -1, 0}};
    for (const SizeCase& c : sizes) {
        int size = 0;
        EXPECT_EQ(RZ_H264Utils_StartCodeSize(c.data.data(), c.data.size(), &size), c.result);
        EXPECT_EQ(size, c.size);
    }
    // In the third case 00 00 01 begins at index 2, yet the seek must answer index 1 and size 4: a
    // zero in front belongs to the code and not to the unit before it.
    struct SeekCase {
        Bytes data;
        size_t offset;
        int size;
    } seeks[] = {{{0, 0, 0, 1, 0x65, 0x88}, 0, 4},
                 {{0x41, 0, 0, 1, 0x65}, 1, 3},
                 {{0x41, 0, 0, 0, 1, 0x65}, 1, 4}};
    for (const SeekCase& c : seeks) {
        const void* at = nullptr;
        int size = 0;
        ASSERT_EQ(RZ_H264Utils_SeekStartCode(c.data.data(), c.data.size(), &at, &size), 0);
        EXPECT_EQ(static_cast<const unsigned char*>(at) - c.data.data(),
                  static_cast<ptrdiff_t>(c.offset));
        EXPECT_EQ(size, c.size);
    }
    const Bytes unit = {0, 0, 0, 1, 0x65};
    const void* raw = nullptr;
    size_t rawLen = 0;
    ASSERT_EQ(RZ_H264Utils_StripStartCode(unit.data(), unit.size(), &raw, &rawLen), 0);
    // The result points into the caller's buffer, just past the 4-byte code, so it is valid no
    // longer than that buffer.
    EXPECT_EQ(raw, unit.data() + 4);
    EXPECT_EQ(rawLen, 1u);
}

TEST(H264, ExtractTwoUnitsAndTheShortTailWarning) {
    rztest::LogStateGuard guard;
    const Bytes stream = {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68, 0xBB};
    const void* nalu = nullptr;
    int code = 0;
    size_t len = 0;
    ASSERT_EQ(RZ_H264Utils_ExtractNALU(stream.data(), stream.size(), &nalu, &code, &len), 0);
    EXPECT_EQ(nalu, stream.data());
    EXPECT_EQ(code, 4);
    // The length counts the start code too: 4 bytes of code plus 67 AA make 6, which is also the
    // offset of the next unit.
    EXPECT_EQ(len, 6u);
    // No start code follows the last unit. Its length then runs to the end of the data and the
    // call succeeds, although the search logs one failed check. An ASSERT inside the lambda leaves
    // just the lambda, so the checks below still run.
    std::string out = MaskLineNumbers(Captured([&] {
        ASSERT_EQ(
            RZ_H264Utils_ExtractNALU(stream.data() + 6, stream.size() - 6, &nalu, &code, &len), 0);
    }));
    EXPECT_EQ(nalu, stream.data() + 6);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(len, 5u);
    const std::string shortSeek =
        ExpectLine("RZ_H264Utils_SeekStartCode", "len > sizeof(H264_SHORT_NALU_START_CODE)");
    EXPECT_EQ(out, shortSeek);
    out = MaskLineNumbers(Captured([&] {
        const void* at = nullptr;
        int size = 0;
        // These 3 bytes are a whole start code, but the check is a strict "greater than", so a
        // code with nothing after it is refused.
        EXPECT_EQ(RZ_H264Utils_SeekStartCode(stream.data() + 6, 3, &at, &size), -1);
        EXPECT_EQ(RZ_H264Utils_ExtractNALU(stream.data(), 0, &nalu, &code, &len), -1);
        const Bytes none = {1, 2, 3, 4, 5};
        EXPECT_EQ(RZ_H264Utils_ExtractNALU(none.data(), none.size(), &nalu, &code, &len), -1);
    }));
    // Two lines for three failures: the buffer without a start code is turned down silently.
    EXPECT_EQ(out, shortSeek + ExpectLine("RZ_H264Utils_ExtractNALU", "len > 0"));
}

TEST(H264, FfmpegStreamWalkMatchesAnIndependentScan) {
    const qvtest::TempDir dir;
    const std::string file = dir.Path("testsrc.h264");
    std::string command =
        "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=320x240:rate=25 -t 1 -c:v libx264 "
        "-bsf:v h264_mp4toannexb -f h264 '" +
        file + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "needs Debian ffmpeg";
    std::ifstream in(file, std::ios::binary);
    Bytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(stream.size(), 1000u);

    // Independent scan: every 00 00 01, a zero byte before it included.
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            starts.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
            // Together with the loop's own step this passes the three bytes just matched.
            i += 2;
        }
    }
    // 25 frames give at least one unit each, and the parameter sets come on top.
    ASSERT_GT(starts.size(), 25u);

    rztest::LogStateGuard guard;
    RZ_Log()->setLevel(RZ_LOG_NONE);  // the last unit's short-tail warning, if any
    std::vector<size_t> found;
    Bytes joined;
    size_t pos = 0;
    while (pos < stream.size()) {
        const void* nalu = nullptr;
        int code = 0;
        size_t len = 0;
        // This has to be an ASSERT: after a failed call pos would not advance properly and the
        // loop might not end.
        ASSERT_EQ(
            RZ_H264Utils_ExtractNALU(stream.data() + pos, stream.size() - pos, &nalu, &code, &len),
            0);
        size_t at = static_cast<size_t>(static_cast<const unsigned char*>(nalu) - stream.data());
        found.push_back(at);
        joined.insert(joined.end(), stream.begin() + at, stream.begin() + at + len);
        pos = at + len;
    }
    EXPECT_EQ(found, starts);
    // Equal offsets would not reveal a length that ends too early, because the next search could
    // skip the gap; the joined bytes do.
    EXPECT_EQ(joined, stream);
}

}  // namespace
