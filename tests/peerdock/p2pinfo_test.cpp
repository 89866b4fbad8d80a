// Status file "p2p.info": the form a host engineer reads, replacement in
// place, the 1023-character cut, and whole files under concurrent writers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "p2pinfo.h"
#include "pd_alloc.h"
#include "pd_test_util.h"

namespace {

// Checks the status file by setting keys and comparing the whole text that lands on disk. The list
// of keys belongs to the process and not to a test, so the fixture resets it before and after each
// test and points the library at a temporary folder of its own. A successful P2PInfoSet updates
// the list and rewrites the file, which File reads back. The later tests add a failing allocation,
// a missing folder, a planted link and concurrent writers.
class StatusFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        P2PInfoResetForTest();
        P2PInfoSetDirForTest(dir_.path().c_str());
    }
    void TearDown() override {
        P2PInfoSetDirForTest(nullptr);
        P2PInfoResetForTest();
    }
    // Gives an empty string while the file does not exist; the concurrent reader relies on that.
    std::string File() const { return pdtest::ReadFile(dir_.Path("p2p.info")); }

    pdtest::TempDir dir_;
};

TEST_F(StatusFileTest, KeysInFirstSetOrderWithTheLastValue) {
    EXPECT_EQ(P2PInfoSet("SDK_VERSION", "0.6.4"), 0);
    EXPECT_EQ(P2PInfoSet("MaxCh", "4"), 0);
    EXPECT_EQ(P2PInfoSet("ODMID", "X"), 0);
    // A second set of a key changes its value but not its place: MaxCh stays on the second line,
    // now with 16.
    EXPECT_EQ(P2PInfoSet("MaxCh", "16"), 0);
    EXPECT_EQ(File(), "{\n\"SDK_VERSION\":\"0.6.4\",\n\"MaxCh\":\"16\",\n\"ODMID\":\"X\"\n}\n");
}

TEST_F(StatusFileTest, OneKeyHasNoComma) {
    EXPECT_EQ(P2PInfoSet("TaviId", "abc"), 0);
    EXPECT_EQ(File(), "{\n\"TaviId\":\"abc\"\n}\n");
}

// The print stops at 1023 characters; the last two characters go even when
// they are part of a cut line, and the file still closes its brace.
TEST_F(StatusFileTest, LongListIsCutAndStillClosed) {
    std::string value(200, 'v');
    std::string whole;
    for (int i = 0; i < 8; ++i) {
        std::string key = "Key" + std::to_string(i);
        ASSERT_EQ(P2PInfoSet(key.c_str(), value.c_str()), 0);
        // Each row is 211 characters, 8 up to the value, 200 of value and 3 after it, so eight
        // rows make 1688 and pass the limit.
        whole += "\"" + key + "\":\"" + value + "\",\n";
    }
    // Four whole rows take 844 characters, which leaves 177 of the fifth: its key part and 169 of
    // its 200 v's. In a list that fits, the two characters dropped are the last row's comma and
    // line break.
    std::string inner = whole.substr(0, 1023 - 2);
    EXPECT_EQ(File(), "{\n" + inner + "\n}\n");
}

TEST_F(StatusFileTest, NoTemporaryFileIsLeftBehind) {
    ASSERT_EQ(P2PInfoSet("a", "1"), 0);
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        (void)entry;
        ++entries;
    }
    // The iterator leaves out the dot entries, so the one entry is p2p.info itself.
    EXPECT_EQ(entries, 1);
}

TEST_F(StatusFileTest, ListThatCannotBeMadePrintsItsPlainText) {
    pdtest::LogCapture log;
    // Makes the next allocation fail, which is the list header's, as the first expected log line
    // shows; 0 turns the failure off again.
    PdAllocFailNth(1);
    EXPECT_EQ(P2PInfoSet("a", "1"), -1);
    PdAllocFailNth(0);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "[ ERROR]MM-DD hh:mm:ss.mmm [DUD2UZ] linkedlist hdr calloc failed",
                               "PLAIN: P2PInfo List Init Err"}));
    EXPECT_EQ(P2PInfoSet("a", "1"), 0) << "the next call creates the list";
}

TEST_F(StatusFileTest, UnwritableFolderFailsWithoutTouchingTheList) {
    P2PInfoSetDirForTest((dir_.path() + "/missing").c_str());
    // The call fails on the file alone: the key is already in the list, so the next successful set
    // writes both, with "a" first.
    EXPECT_EQ(P2PInfoSet("a", "1"), -1);
    P2PInfoSetDirForTest(dir_.path().c_str());
    EXPECT_EQ(P2PInfoSet("b", "2"), 0);
    EXPECT_EQ(File(), "{\n\"a\":\"1\",\n\"b\":\"2\"\n}\n");
}

// The temporary file is made new: a link left under its name (the folder
// is the host's working folder) is replaced, never written through.
TEST_F(StatusFileTest, ALinkInThePlaceOfTheTemporaryFileIsNotWrittenThrough) {
    const std::string outside = dir_.Path("outside.txt");
    {
        FILE* f = std::fopen(outside.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("keep", f);
        std::fclose(f);
    }
    // Has to match the name the library gives its temporary file, process id included; with
    // another name the test would pass without the library ever meeting the link.
    const std::string temp = dir_.Path(".p2p.info." + std::to_string(::getpid()) + ".tmp");
    ASSERT_EQ(::symlink(outside.c_str(), temp.c_str()), 0);
    EXPECT_EQ(P2PInfoSet("a", "1"), 0);
    EXPECT_EQ(pdtest::ReadFile(outside), "keep");
    EXPECT_EQ(File(), "{\n\"a\":\"1\"\n}\n");
    struct stat st {};
    // lstat looks at the entry itself. stat would follow a link to outside.txt and report a
    // regular file.
    ASSERT_EQ(::lstat(dir_.Path("p2p.info").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

// Two threads rewriting the file at once used to be able to mix their
// texts; each read must be one whole state: well-formed, every key once,
// and no key's counter going backwards between reads.
TEST_F(StatusFileTest, ReaderSeesOneWholeStateWhileEightThreadsWrite) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 150;
    std::atomic<bool> writing{true};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            std::string key = "Writer" + std::to_string(t);
            for (int i = 1; i <= kRounds; ++i) {
                // Each thread owns one key and counts it up from 1 to 150, so in successive states
                // of the file a key can only stay or rise.
                P2PInfoSet(key.c_str(), std::to_string(i).c_str());
            }
        });
    }
    // The raw string needs its own delimiter because the pattern contains a parenthesis followed
    // by a quote. The single digit after Writer limits kThreads to 10.
    std::regex line(R"re("(Writer\d)":"(\d+)")re");
    std::map<std::string, int> last;
    int reads = 0;
    std::string bad;
    std::thread reader([&] {
        // The second condition gets at least one read done even when the writers finish before the
        // reader starts.
        while (writing.load() || reads == 0) {
            std::string text = File();
            if (text.empty()) {
                continue;  // not written yet
            }
            ++reads;
            // The opening takes 2 characters and the closing 3, so a text under 5 cannot hold
            // both; the size test also keeps the subtraction in the next line from wrapping.
            if (text.rfind("{\n", 0) != 0 || text.size() < 5 ||
                text.compare(text.size() - 3, 3, "\n}\n") != 0) {
                bad = text;
                return;
            }
            std::istringstream in(text.substr(2, text.size() - 5));
            std::string row;
            std::map<std::string, int> seen;
            while (std::getline(in, row)) {
                if (!row.empty() && row.back() == ',') {
                    row.pop_back();
                }
                std::smatch match;
                if (!std::regex_match(row, match, line) || seen.count(match[1]) != 0) {
                    bad = text;
                    return;
                }
                int value = std::stoi(match[2]);
                seen[match[1]] = value;
                // A key not seen before starts at 0 in last, so its first value passes. Equal
                // values are fine, as the file is also rewritten for other threads' keys.
                if (value < last[match[1]]) {
                    bad = "went back: " + text;
                    return;
                }
                last[match[1]] = value;
            }
        }
    });
    for (auto& writer : writers) {
        writer.join();
    }
    // Cleared only after all writers are joined, so that the reader keeps checking during every
    // write. Joining the reader next makes bad and reads readable here without a lock.
    writing.store(false);
    reader.join();
    EXPECT_EQ(bad, "");
    EXPECT_GT(reads, 0);
    std::string final_text = File();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_NE(final_text.find("\"Writer" + std::to_string(t) + "\":\"" +
                                  std::to_string(kRounds) + "\""),
                  std::string::npos);
    }
}

TEST_F(StatusFileTest, LogFileWriteReportsWhatItWrote) {
    std::string path = dir_.Path("out.txt");
    // The result is the number of characters written: "a=7" and the line break make 4.
    EXPECT_EQ(LogFileWrite(path.c_str(), "w", "%s=%d\n", "a", 7), 4);
    EXPECT_EQ(LogFileWrite(path.c_str(), "a", "%s", "bc"), 2);
    EXPECT_EQ(pdtest::ReadFile(path), "a=7\nbc");
    EXPECT_EQ(LogFileWrite(dir_.Path("no/such/dir").c_str(), "w", "x"), -1);
}

}  // namespace
