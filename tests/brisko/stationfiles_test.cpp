// Screen test-list files and Nelto card files on real files in a temporary
// folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "brisko/nelto.h"
#include "brisko/screenfiles.h"
#include "pl/file.h"
#include "pl/profile.h"
#include "qvtest/file_size_limit.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "qvtest/temp_dir.h"

namespace {

using qvtest::GbkEq;

// Compact JSON with one entry that holds Wi-Fi keys and one that does not. "timeout" and "name"
// are there to show that a patch leaves the other items in place.
constexpr char kScreen[] =
    R"({"TestList":[{"wifi":{"essid":"old","psk":"oldpw","timeout":5},"name":"w"},)"
    R"({"led":{"on":1}}]})";

class StationFilesTest : public ::testing::Test {
  protected:
    // The returned function holds this fixture's pointer, so it may be used only while the test
    // runs. Lines reported as not normal get "RED:" in front, which lets a test check text and
    // colour in one string.
    brisko::LogSink Sink() {
        return [this](std::string_view text, bool normal) {
            log_.push_back((normal ? "" : "RED:") + std::string(text));
        };
    }
    // Makes one level only: the parent must exist already, as "screen" does before "screen/voice"
    // is asked for.
    std::string Folder(const std::string& name) {
        const std::string path = tmp_.Path(name);
        ::mkdir(path.c_str(), 0755);
        return path;
    }
    // The leading true says that an SSID was entered. With false, as in the empty-SSID test, the
    // same names must not be written.
    brisko::ScreenPatch Router() { return {true, "QV_AP", "ap-pw"}; }

    qvtest::TempDir tmp_;
    std::vector<std::string> log_;
};

TEST_F(StationFilesTest, ScreenFolderPatchesOnlyFilesWithoutAnExtension) {
    const std::string folder = Folder("screen");
    ASSERT_TRUE(qvtest::WriteFile(folder + "/testlist", kScreen));
    // Same content as the list file, so only the extension can be the reason that it stays
    // untouched.
    ASSERT_TRUE(qvtest::WriteFile(folder + "/readme.txt", kScreen));
    EXPECT_EQ(brisko::PatchScreenFolder(folder, Router(), Sink()), 1);
    const std::string patched = qvtest::ReadFile(folder + "/testlist").value();
    EXPECT_EQ(qvtest::ReadFile(folder + "/readme.txt"), kScreen);
    EXPECT_NE(patched.find("\"essid\":\t\"QV_AP\""), std::string::npos) << patched;
    EXPECT_NE(patched.find("\"psk\":\t\"ap-pw\""), std::string::npos);
    EXPECT_NE(patched.find("\"timeout\":\t5"), std::string::npos);
    // rfind with position 0 tests for a beginning without searching further. The patched file is
    // written out anew with tabs and CR LF, so the compact layout of the input is not kept.
    EXPECT_EQ(patched.rfind("{\r\n\t\"TestList\":", 0), 0u);
    // Each line feed must follow a carriage return. Looking one byte back stays within the text
    // because its first byte is the brace checked above.
    for (std::size_t i = patched.find('\n'); i != std::string::npos;
         i = patched.find('\n', i + 1)) {
        ASSERT_EQ(patched[i - 1], '\r') << "bare LF at " << i;
    }
    EXPECT_TRUE(log_.empty());
    // Patched again with the same values: written again, same bytes.
    EXPECT_EQ(brisko::PatchScreenFolder(folder, Router(), Sink()), 1);
    EXPECT_EQ(qvtest::ReadFile(folder + "/testlist"), patched);
}

TEST_F(StationFilesTest, PatchedFolderStaysPatchedWhenASubfolderIsWalkedAfterIt) {
    // Entries are walked in name order: "voice" comes after "testlist".
    const std::string folder = Folder("screen");
    ASSERT_TRUE(qvtest::WriteFile(folder + "/testlist", kScreen));
    // The subfolder holds nothing to patch. Its outcome must not replace the 1 already earned by
    // "testlist", or the folder would count as unpatched.
    ASSERT_TRUE(qvtest::WriteFile(Folder("screen/voice") + "/readme.txt", "x"));
    EXPECT_EQ(brisko::PatchScreenFolder(folder, Router(), Sink()), 1);
    EXPECT_NE(qvtest::ReadFile(folder + "/testlist")->find("QV_AP"), std::string::npos);
}

// The results are 1 for a written patch, 0 for a document with a TestList but nothing to patch in
// it, and -1 for text that is no JSON or has no TestList. The keys count only inside an object of
// an entry, as in "wifi": directly in the entry they give 0. Either key is enough, as the row with
// "psk" alone shows.
TEST_F(StationFilesTest, ScreenJudgements) {
    const struct {
        const char* text;
        int patchResult;
        bool isScreen;
    } cases[] = {
        {kScreen, 1, true},
        {R"({"TestList":[{"essid":"direct","psk":"x"}]})", 0, false},
        {R"({"TestList":[{"wifi":{"psk":"only"}}]})", 1, true},
        {R"({"Other":[]})", -1, false},
        {"not json", -1, false},
        {R"({"TestList":"text"})", 0, false},
        {"", -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string file = tmp_.Path("f");
        ASSERT_TRUE(qvtest::WriteFile(file, c.text));
        EXPECT_EQ(brisko::IsScreenJson(file), c.isScreen);
        EXPECT_EQ(brisko::PatchScreenJson(file, Router(), Sink()), c.patchResult);
        // Any result but 1 promises that the file was not altered, not even in its layout.
        if (c.patchResult != 1) {
            EXPECT_EQ(qvtest::ReadFile(file), c.text);
        }
    }
}

TEST_F(StationFilesTest, EmptySsidEditLeavesTheFileAndLogsEveryKey) {
    const std::string file = tmp_.Path("testlist");
    ASSERT_TRUE(qvtest::WriteFile(file, kScreen));
    // The SSID and password given here are ignored because the flag is false. kScreen has one
    // "essid" and one "psk", hence two log lines.
    EXPECT_EQ(brisko::PatchScreenJson(file, {false, "QV_AP", "ap-pw"}, Sink()), 0);
    EXPECT_EQ(qvtest::ReadFile(file), kScreen);
    ASSERT_EQ(log_.size(), 2u);
    EXPECT_THAT(log_[0], GbkEq("RED:SSID为空，请连接路由器！！！"));
}

TEST_F(StationFilesTest, LargeScreenFileIsWrittenWhole) {
    // Patches the first entry of a list padded beyond 12 KB. A write cut short would miss the
    // size, the valid JSON or the closing bytes tested below.
    std::string text = R"({"TestList":[{"wifi":{"essid":"old","psk":"p"}})";
    while (text.size() < 12 * 1024) {
        text += R"(,{"item":{"name":"a long entry name for padding","value":12345}})";
    }
    text += "]}";
    const std::string file = tmp_.Path("big");
    ASSERT_TRUE(qvtest::WriteFile(file, text));
    EXPECT_EQ(brisko::PatchScreenJson(file, Router(), Sink()), 1);
    const std::string patched = qvtest::ReadFile(file).value();
    EXPECT_GT(patched.size(), text.size());
    EXPECT_TRUE(brisko::IsScreenJson(file));
    // The input ends in "]}" on one line; the rewritten text puts the brace on its own line, which
    // makes four bytes.
    EXPECT_EQ(patched.substr(patched.size() - 4), "]\r\n}");
}

// A folder holding only names that start with a dot counts as empty (-1) for patching, yet the
// search still walks into such a folder and finds the list there. One visible file, even an
// unsuitable one, turns the -1 into 0, and the hidden list is still not patched.
TEST_F(StationFilesTest, EmptinessAndTheScreenFileSearch) {
    const std::string card = Folder("card");
    EXPECT_EQ(brisko::PatchScreenFolder(card, Router(), Sink()), -1);
    ASSERT_TRUE(qvtest::WriteFile(card + "/.Trash", "x"));
    ASSERT_EQ(::mkdir((card + "/.hiddendir").c_str(), 0755), 0);
    EXPECT_EQ(brisko::PatchScreenFolder(card, Router(), Sink()), -1);
    EXPECT_EQ(brisko::FindScreenFile(card), "");
    ASSERT_TRUE(qvtest::WriteFile(card + "/.hiddendir/list", kScreen));
    // The path found is joined with backslashes below the folder that was passed in, so a caller
    // cannot compare it with a slash path as it is.
    EXPECT_EQ(brisko::FindScreenFile(card), card + "\\.hiddendir\\list");
    ASSERT_TRUE(qvtest::WriteFile(card + "/notes.txt", "x"));
    EXPECT_EQ(brisko::PatchScreenFolder(card, Router(), Sink()), 0);
    EXPECT_EQ(brisko::PatchScreenFolder("", Router(), Sink()), 0);
}

// A pipe without "." in its name (a stick with a Linux file system may hold
// one) is no screen file: the walks pass it by instead of waiting for a
// writer.
TEST_F(StationFilesTest, PipesAmongTheFilesAreSkippedNotWaitedFor) {
    const std::string card = Folder("card");
    // Opening a pipe for reading blocks until someone opens it for writing, so a walk that did so
    // would hang this test. "aaa" sorts before "sub", which puts the pipe in the way of the real
    // list.
    ASSERT_EQ(::mkfifo((card + "/aaa").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir((card + "/sub").c_str(), 0755), 0);
    ASSERT_TRUE(qvtest::WriteFile(card + "/sub/list", kScreen));
    EXPECT_FALSE(brisko::IsScreenJson(card + "/aaa"));
    EXPECT_EQ(brisko::PatchScreenJson(card + "/aaa", Router(), Sink()), -1);
    EXPECT_EQ(brisko::FindScreenFile(card), card + "\\sub\\list");
    EXPECT_EQ(brisko::PatchScreenFolder(card, Router(), Sink()), 1);
}

// The temporary file beside a screen file is made anew: a link left in its
// place (a stick may hold one) is never written through.
TEST_F(StationFilesTest, APatchNeverWritesThroughALinkInThePlaceOfItsTemporaryFile) {
    const std::string outside = tmp_.Path("outside.txt");
    ASSERT_TRUE(qvtest::WriteFile(outside, "keep"));
    const std::string card = Folder("card");
    ASSERT_TRUE(qvtest::WriteFile(card + "/testlist", kScreen));
    // Must match the name the patch gives its temporary file, process ID included. If that naming
    // changes, this has to follow, or the link lies unused and the test no longer proves anything.
    const std::string temp = card + "/testlist.tmp-" + std::to_string(::getpid());
    ASSERT_EQ(::symlink(outside.c_str(), temp.c_str()), 0);
    EXPECT_EQ(brisko::PatchScreenJson(card + "/testlist", Router(), Sink()), 1);
    EXPECT_EQ(qvtest::ReadFile(outside), "keep");
    EXPECT_NE(qvtest::ReadFile(card + "/testlist").value().find("QV_AP"), std::string::npos);
    EXPECT_FALSE(pl::FileExists(temp));
}

// NeltoConfig.ini with a Parm list per process.
class NeltoTest : public StationFilesTest {
  protected:
    std::string Settings() { return tmp_.Path("NeltoConfig.ini"); }
    // Builds one file after another as for a series of cards. The counters live across the loop,
    // so numbers run on from card to card, and each text is collected before the next build
    // replaces the master. In these tests process 1 reads [image], 2 reads [wifi] and 4 reads
    // [Aging].
    std::vector<std::string> Build(int process, int cards) {
        std::vector<std::string> numbers;
        brisko::NeltoCounters counters;
        for (int i = 0; i < cards; ++i) {
            const std::string master = tmp_.Path("master.ini");
            // No card path and not prepared, so only the master is written. EXPECT is used because
            // ASSERT cannot stand in a function that returns a value.
            EXPECT_TRUE(
                brisko::BuildNeltoConfig(master, "", false, Settings(), process, counters, Sink()));
            numbers.push_back(qvtest::ReadFile(master).value_or("<none>"));
        }
        return numbers;
    }
};

TEST_F(NeltoTest, DeviceNumbersRunThroughTheCorrectedRange) {
    ASSERT_TRUE(qvtest::WriteFile(Settings(),
                                  "[image]\r\nBeginNum=0\r\nEndNum=5\r\nParm0=[test]\r\n"
                                  "Parm1=testDevNum=9\r\nParm2=[focus]\r\nParm3=mode=auto\r\n"));
    const std::vector<std::string> files = Build(1, 5);
    // A BeginNum of 0 is corrected to 2 in the settings file itself, not just for the run.
    EXPECT_EQ(pl::ProfileString(Settings(), "image", "BeginNum", "", 32), "2");
    ASSERT_EQ(files.size(), 5u);
    for (std::size_t i = 0; i < files.size(); ++i) {
        // With the range 2 to 5, the five cards get 2, 3, 4, 5 and then 2 again. The 9 in Parm1 is
        // only a placeholder that the counter overwrites, and a blank line is put before the
        // second section.
        const int n = i == 4 ? 2 : static_cast<int>(2 + i);
        EXPECT_EQ(files[i],
                  "[test]\r\ntestDevNum=" + std::to_string(n) + "\r\n\r\n[focus]\r\nmode=auto\r\n");
    }
    // The number for the next card is stored: the fifth card took 2, so 3 follows.
    EXPECT_EQ(pl::ProfileInt(Settings(), "image", "testDevNum", -1), 3);
}

TEST_F(NeltoTest, AddressLineTakesTheCounter) {
    ASSERT_TRUE(qvtest::WriteFile(Settings(),
                                  "[wifi]\r\nipBegin=11\r\nipEnd=14\r\nipCount=12\r\n"
                                  "Parm0=[net]\r\nParm1=ip=192.168.1.20\r\nParm2=nothing\r\n"
                                  "Parm3=never read\r\n"));
    EXPECT_EQ(Build(2, 1), std::vector<std::string>{"[net]\r\nip=192.168.1.12\r\n"});
    EXPECT_EQ(pl::ProfileInt(Settings(), "wifi", "ipCount", -1), 13);
    EXPECT_EQ(pl::ProfileString(Settings(), "wifi", "Parm1", "", 32), "ip=192.168.1.12");
    EXPECT_EQ(log_, (std::vector<std::string>{"[net]", "ip=192.168.1.12"}));
}

TEST_F(NeltoTest, UnusableAddressRangeIsRewrittenAndElevenToFourteenUsed) {
    ASSERT_TRUE(qvtest::WriteFile(Settings(),
                                  "[wifi]\r\nipBegin=300\r\nipEnd=260\r\nParm0=ip=10.0.0.1\r\n"));
    // 300 and 260 do not fit the last part of an address, so the range becomes 11 to 14. Without a
    // stored ipCount the first card takes 11 and the second 12.
    EXPECT_EQ(Build(2, 2), (std::vector<std::string>{"ip=10.0.0.11\r\n", "ip=10.0.0.12\r\n"}));
    EXPECT_EQ(pl::ProfileInt(Settings(), "wifi", "ipBegin", -1), 11);
    EXPECT_EQ(pl::ProfileInt(Settings(), "wifi", "ipEnd", -1), 14);
}

TEST_F(NeltoTest, PreparedCardGetsTheFileAndAnUnopenableMasterFails) {
    ASSERT_TRUE(qvtest::WriteFile(Settings(), "[Aging]\r\nParm0=[aging]\r\nParm1=hours=2\r\n"));
    brisko::NeltoCounters counters;
    const std::string card = Folder("card");
    EXPECT_TRUE(brisko::BuildNeltoConfig(tmp_.Path("master.ini"), card + "/production_test.ini",
                                         true, Settings(), 4, counters, Sink()));
    EXPECT_EQ(qvtest::ReadFile(card + "/production_test.ini"), "[aging]\r\nhours=2\r\n");
    EXPECT_EQ(qvtest::ReadFile(tmp_.Path("master.ini")), "[aging]\r\nhours=2\r\n");
    log_.clear();
    // The folder "missing" does not exist, so the master cannot be created. The log was cleared
    // just before, and the single line found afterwards is this failure's.
    EXPECT_FALSE(brisko::BuildNeltoConfig(tmp_.Path("missing/master.ini"), "", false, Settings(), 4,
                                          counters, Sink()));
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].rfind("RED:", 0), 0u);
}

// A prepared card whose production_test.ini links out of the card fails
// without writing through the link (nor emptying the master file).
TEST_F(NeltoTest, APreparedCardFileThatIsALinkIsRefused) {
    ASSERT_TRUE(qvtest::WriteFile(Settings(), "[Aging]\r\nParm0=[aging]\r\n"));
    const std::string outside = tmp_.Path("outside.txt");
    ASSERT_TRUE(qvtest::WriteFile(outside, "keep\r\n"));
    const std::string master = tmp_.Path("master.ini");
    ASSERT_TRUE(qvtest::WriteFile(master, "[old]\r\n"));
    const std::string card = Folder("card");
    ASSERT_EQ(::symlink(outside.c_str(), (card + "/production_test.ini").c_str()), 0);
    brisko::NeltoCounters counters;
    // Besides leaving the link's target alone, the refusal must leave the master's old text in
    // place.
    EXPECT_FALSE(brisko::BuildNeltoConfig(master, card + "/production_test.ini", true, Settings(),
                                          4, counters, Sink()));
    EXPECT_EQ(qvtest::ReadFile(outside), "keep\r\n");
    EXPECT_EQ(qvtest::ReadFile(master), "[old]\r\n");
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].rfind("RED:", 0), 0u);
}

// A write that fails half-way (a full card or disk; here the file-size
// limit) keeps the master and the card's file as they were, never cut ones,
// and leaves no temporary file beside them.
TEST_F(NeltoTest, AWriteThatFailsHalfWayKeepsTheEarlierFiles) {
    ASSERT_TRUE(qvtest::WriteFile(Settings(), "[Aging]\r\nParm0=[aging]\r\nParm1=hours=2\r\n"));
    const std::string card = Folder("card");
    const std::string cardFile = card + "/production_test.ini";
    const std::string master = Folder("master") + "/production_test.ini";
    // Both ways must fail alike: writing the master alone, and writing for a prepared card as
    // well.
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared);
        ASSERT_TRUE(qvtest::WriteFile(cardFile, "[old]\r\n"));
        ASSERT_TRUE(qvtest::WriteFile(master, "[old]\r\n"));
        log_.clear();
        brisko::NeltoCounters counters;
        bool built = true;
        {
            // The inner block ends the limit before the checks and before the next round writes
            // its files. The 18 bytes are "[aging]" and "hours=2" with their line ends, 9 each, so
            // the limit of 10 strikes within the second line.
            const qvtest::FileSizeLimit full(10);  // the new file has 18 bytes
            built = brisko::BuildNeltoConfig(master, cardFile, prepared, Settings(), 4, counters,
                                             Sink());
        }
        EXPECT_FALSE(built);
        EXPECT_EQ(qvtest::ReadFile(master), "[old]\r\n");
        EXPECT_EQ(qvtest::ReadFile(cardFile), "[old]\r\n");
        ASSERT_EQ(log_.size(), 1u);
        EXPECT_EQ(log_[0].rfind("RED:", 0), 0u);
        // Each folder held one file before the build; a second one now would be a temporary file
        // left behind.
        EXPECT_EQ(pl::FindFiles(card + "/*").size(), 1u);
        EXPECT_EQ(pl::FindFiles(tmp_.Path("master") + "/*").size(), 1u);
    }
}

// No line to write (no NeltoConfig.ini, no section for the process, no
// process chosen): neither the master nor the card's file is touched, and
// the card fails instead of receiving an empty file.
TEST_F(NeltoTest, NoLinesForTheProcessTouchNoFile) {
    const std::string card = Folder("card");
    const std::string cardFile = card + "/production_test.ini";
    const std::string master = tmp_.Path("master.ini");
    const struct {
        const char* settings;  // nullptr: no NeltoConfig.ini
        int process;
    } cases[] = {{nullptr, 0}, {"[Aging]\r\nParm0=[aging]\r\n", 3}, {"[Aging]\r\nParm0=x\r\n", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.process);
        ::unlink(Settings().c_str());
        // The settings file was removed just above, so the row with nullptr runs without one and
        // no row sees the sections of the row before.
        if (c.settings != nullptr) {
            ASSERT_TRUE(qvtest::WriteFile(Settings(), c.settings));
        }
        // The old contents are put back for each row, so a file spoilt in one row cannot make a
        // later row fail or pass by accident.
        ASSERT_TRUE(qvtest::WriteFile(cardFile, "[old]\r\nkeep=1\r\n"));
        ASSERT_TRUE(qvtest::WriteFile(master, "[old]\r\n"));
        log_.clear();
        brisko::NeltoCounters counters;
        EXPECT_FALSE(brisko::BuildNeltoConfig(master, cardFile, true, Settings(), c.process,
                                              counters, Sink()));
        EXPECT_EQ(qvtest::ReadFile(cardFile), "[old]\r\nkeep=1\r\n");
        EXPECT_EQ(qvtest::ReadFile(master), "[old]\r\n");
        ASSERT_EQ(log_.size(), 1u);
        EXPECT_EQ(log_[0].rfind("RED:", 0), 0u);
    }
}

}  // namespace
