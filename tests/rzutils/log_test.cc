// The RZ log: line format and colours, threshold, cutting, the hook,
// argument-check and assertion lines, per-module levels and console tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "rz/log.h"
#include "rzu_log.h"
#include "test_support.h"

namespace {

using rztest::Captured;
using rztest::LogLine;
using rztest::LogStateGuard;

// Drives the shared RZ_Log() object and the RZ_TermTbl calls, captures what they print and
// compares it with expected text, mostly byte for byte. Tests that need the hook point it at
// RecordHook, which appends to g_hooked; that vector outlives a test, so it is cleared before the
// hook is set. Threshold, hook and module registrations belong to the one log object, so tests set
// the state, capture, and then take their modules out again. Table tests run BeginDraw, the Put
// calls and EndDraw on a local record.
struct HookRecord {
    int level;
    std::string text;
};
std::vector<HookRecord> g_hooked;
// The text is copied into a std::string, so a record stays valid after the log call that passed
// the pointer has returned.
void RecordHook(int level, const char* text) {
    g_hooked.push_back({level, text});
}

TEST(RzLog, WarnLineIsExactAndInfoIsDroppedByDefault) {
    LogStateGuard guard;
    EXPECT_EQ(RZ_Log()->getLevel(), RZ_LOG_WARN);
    std::string out = Captured([] {
        RZ_Log()->info("not shown");
        RZ_Log()->warn("text");
    });
    // The level name is right-aligned in six columns, which makes the prefix "[  warn] " nine
    // bytes long; the cutting tests below count on that nine.
    EXPECT_EQ(out, "\033[33m[  warn] text\033[0m\r\n");
}

TEST(RzLog, EveryLevelHasItsNameAndColour) {
    LogStateGuard guard;
    RZ_Log()->setLevel(RZ_LOG_ALL);
    std::string out = Captured([] {
        RZ_Log()->debug("d %d", 1);
        RZ_Log()->info("i %s", "x");
        RZ_Log()->warn("w");
        RZ_Log()->error("e");
        RZ_Log()->alert("a");
    });
    EXPECT_EQ(out, LogLine(1, "d 1") + LogLine(2, "i x") + LogLine(3, "w") + LogLine(4, "e") +
                       LogLine(5, "a"));
    // LogLine builds the expected text elsewhere, so one of its results is held against a
    // spelled-out literal here. A mistake in the helper could otherwise hide the same mistake in
    // the log.
    EXPECT_EQ(LogLine(4, "e"), "\033[35;1m[ error] e\033[0m\r\n");
}

TEST(RzLog, ThresholdAcceptsZeroToSixOnly) {
    LogStateGuard guard;
    struct Case {
        int set;
        // The cases run in order on one log without a reset. 7 and -1 expect 6 because a refused
        // value leaves the level set by the case before them; reordering the rows changes the
        // expected numbers.
        int expected;
    } cases[] = {{6, 6}, {7, 6}, {-1, 6}, {0, 0}, {5, 5}, {3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        RZ_Log()->setLevel(c.set);
        EXPECT_EQ(RZ_Log()->getLevel(), c.expected);
        EXPECT_EQ(RZ_Log()->getThreshold(), c.expected);  // the second pair of slots
    }
    RZ_Log()->setThreshold(6);
    // Alert is level 5, the highest that prints, so a threshold of 6 silences it too.
    EXPECT_EQ(Captured([] { RZ_Log()->alert("silenced"); }), "");
    EXPECT_EQ(RZ_Log()->reservedPointer, nullptr);
    RZ_Log()->reserved();
}

TEST(RzLog, LongMessageIsCutAndTheHookSeesTheSameText) {
    LogStateGuard guard;
    g_hooked.clear();
    RZ_Log()->hook = RecordHook;
    std::string message(2000, 'x');
    std::string out = Captured([&] { RZ_Log()->error("%s", message.c_str()); });
    // The limit of 1023 bytes covers the prefix and the message: 9 + 1014 = 1023, so 986 of the
    // 2000 characters are lost. Colour codes and the line end come on top of it, so a cut line
    // still resets the colour and ends properly.
    std::string cut = "[ error] " + std::string(1023 - 9, 'x');
    EXPECT_EQ(out, "\033[35;1m" + cut + "\033[0m\r\n");
    ASSERT_EQ(g_hooked.size(), 1u);
    EXPECT_EQ(g_hooked[0].level, RZ_LOG_ERROR);
    EXPECT_EQ(g_hooked[0].text, cut);
}

TEST(RzLog, HookGetsPrintedLinesOnly) {
    LogStateGuard guard;
    g_hooked.clear();
    RZ_Log()->hook = RecordHook;
    // With the default threshold of warn, debug is dropped before the hook is reached; only the
    // alert leaves a record.
    Captured([] {
        RZ_Log()->debug("dropped");
        RZ_Log()->alert("kept %d", 7);
    });
    ASSERT_EQ(g_hooked.size(), 1u);
    EXPECT_EQ(g_hooked[0].level, RZ_LOG_ALERT);
    EXPECT_EQ(g_hooked[0].text, "[ alert] kept 7");
}

TEST(RzLog, ExpectLineCarriesFunctionLineAndCondition) {
    LogStateGuard guard;
    // The condition is passed as text, in the form NULL takes once the macro is expanded. The log
    // appends "()" to the function name itself and prints the line at warn level.
    std::string out = Captured([] { rzu_expect_failed("RZ_X_Do", 42, "(((void *)0)) != x"); });
    EXPECT_EQ(out, LogLine(RZ_LOG_WARN,
                           "\"RZ_X_Do() @ 42\" Expect Condition ( \"(((void *)0)) != x\" )."));
}

// Values from peers (request paths, reply excerpts, user names) go into
// lines as they are: a line break in one must not forge a line of its own,
// and an escape sequence must not reach the console. Tabs and bytes from
// 0x80 up (UTF-8, GBK) stay.
TEST(RzLog, ControlBytesOfValuesAreEscaped) {
    LogStateGuard guard;
    g_hooked.clear();
    RZ_Log()->hook = RecordHook;
    // Mixes bytes that must be escaped (CR, LF, ESC, 0x7F, 0x01) with bytes that must pass (a tab
    // and a three-byte UTF-8 character).
    const char* hostile = "/a\r\n\033[31m[ alert] forged\x7f\x01\tok \xe4\xb8\xad";
    std::string out = Captured([&] { RZ_Log()->warn("File( Path = %s) NOT Found.", hostile); });
    // CR and LF turn into the two-character forms \r and \n, other control bytes into \x and two
    // lower-case hex digits. The doubled backslashes here are single ones in the output, and the
    // hook gets the same escaped text as the console.
    const std::string text =
        "[  warn] File( Path = /a\\r\\n\\x1b[31m[ alert] forged\\x7f\\x01\tok \xe4\xb8\xad) NOT "
        "Found.";
    EXPECT_EQ(out, "\033[33m" + text + "\033[0m\r\n");
    ASSERT_EQ(g_hooked.size(), 1u);
    EXPECT_EQ(g_hooked[0].text, text);
    // A fixed text with a line end of its own keeps it.
    Captured([] { RZ_Log()->alert("Init Failed! Ret: %d.\n", 11); });
    ASSERT_EQ(g_hooked.size(), 2u);
    EXPECT_EQ(g_hooked[1].text, "[ alert] Init Failed! Ret: 11.\n");
}

// An escaped byte that no longer fits is left out whole, never cut.
TEST(RzLog, EscapesAreCutWhole) {
    LogStateGuard guard;
    g_hooked.clear();
    RZ_Log()->hook = RecordHook;
    // Prefix and x's fill 9 + 1013 = 1022 bytes, which leaves one. The escaped line feed needs
    // two, so it is dropped and the line ends one byte below the limit.
    std::string message(1023 - 9 - 1, 'x');
    message += "\n";
    Captured([&] { RZ_Log()->error("%s", message.c_str()); });
    ASSERT_EQ(g_hooked.size(), 1u);
    EXPECT_EQ(g_hooked[0].text, "[ error] " + std::string(1023 - 9 - 1, 'x'));
}

TEST(RzLogDeathTest, AssertionLogsAtAlertAndExitsWithOne) {
    // The statement runs in a child process, and EXPECT_EXIT matches the pattern against the
    // child's stderr only. The log writes to stdout, so the child redirects stdout there first;
    // without that the pattern would find nothing.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            rzu_assert_failed("Thing_check", "a == b", 17);
        },
        testing::ExitedWithCode(1),
        "\\[ alert\\] \"Thing_check\\(\\)\" Assertion Condition \\( \"a == b\" \\) @ 17\\.");
}

// Per-module levels --------------------------------------------------------

TEST(RzLogModules, UnregisteredModulePrintsNothingEvenAtAlert) {
    LogStateGuard guard;
    RZ_Log()->setLevel(RZ_LOG_ALL);
    // A named module without a registration does not fall back to the global threshold, although
    // that threshold lets everything through here.
    EXPECT_EQ(Captured([] { RZ_Log()->moduleAlert("Ghost", "boo"); }), "");
}

TEST(RzLogModules, ModuleLevelIgnoresTheGlobalThreshold) {
    LogStateGuard guard;
    g_hooked.clear();
    RZ_Log()->hook = RecordHook;
    RZ_Log()->setLevel(RZ_LOG_NONE);
    ASSERT_EQ(RZ_Log()->setModuleLevel("HTTPServer", 1), 1);
    // The module's own level 1 admits debug while the global threshold blocks everything. The null
    // module has no level of its own, so its line is judged by the global threshold and dropped.
    std::string out = Captured([] {
        RZ_Log()->moduleDebug("HTTPServer", "GET %s", "/");
        RZ_Log()->moduleInfo(nullptr, "plain lines still obey the threshold");
    });
    EXPECT_EQ(out, "\033[37mHTTPServer: [ debug] GET /\033[0m\r\n");
    ASSERT_EQ(g_hooked.size(), 1u);
    // The module name is put in front on the console only; the hook text starts at the level
    // prefix.
    EXPECT_EQ(g_hooked[0].text, "[ debug] GET /");

    // Registering a known name replaces its level. At error (4), the warn line (3) is now dropped.
    ASSERT_EQ(RZ_Log()->setModuleLevel("HTTPServer", RZ_LOG_ERROR), 1);
    out = Captured([] {
        RZ_Log()->moduleWarn("HTTPServer", "below the module level");
        RZ_Log()->moduleError("HTTPServer", "shown");
    });
    EXPECT_EQ(out, "\033[35;1mHTTPServer: [ error] shown\033[0m\r\n");
    // The registration would outlive this test, and a later one expects an empty module list.
    EXPECT_EQ(RZ_Log()->setModuleLevel("HTTPServer", RZ_LOG_NONE), 1);
}

TEST(RzLogModules, NullModuleIsAPlainLine) {
    LogStateGuard guard;
    EXPECT_EQ(Captured([] {
                  RZ_Log()->moduleInfo(nullptr, "dropped");
                  RZ_Log()->moduleWarn(nullptr, "plain");
              }),
              LogLine(RZ_LOG_WARN, "plain"));
}

TEST(RzLogModules, InvalidArgumentsAreRefused) {
    // Module levels run from 1 to 6. Zero is refused here, although the global threshold accepts
    // it.
    EXPECT_EQ(RZ_Log()->setModuleLevel("m", 0), 0);
    EXPECT_EQ(RZ_Log()->setModuleLevel("m", 7), 0);
    EXPECT_EQ(RZ_Log()->setModuleLevel("", 3), 0);
    // A name of nothing but spaces counts as empty.
    EXPECT_EQ(RZ_Log()->setModuleLevel("   ", 3), 0);
    EXPECT_EQ(RZ_Log()->setModuleLevel(nullptr, 3), 0);
}

TEST(RzLogModules, LevelSixRemovesAndTheListComesBack) {
    LogStateGuard guard;
    ASSERT_EQ(RZ_Log()->setModuleLevel("A", 2), 1);
    ASSERT_EQ(RZ_Log()->setModuleLevel("A", 6), 1);
    EXPECT_EQ(Captured([] { RZ_Log()->moduleAlert("A", "gone"); }), "");
    // The last removal freed the list: dumpModules prints nothing.
    EXPECT_EQ(Captured([] { RZ_Log()->dumpModules(); }), "");
    // Registering after the list was freed must build a new one.
    ASSERT_EQ(RZ_Log()->setModuleLevel("A", 5), 1);
    EXPECT_EQ(Captured([] { RZ_Log()->moduleAlert("A", "back"); }),
              "\033[31mA: [ alert] back\033[0m\r\n");
    RZ_Log()->setModuleLevel("A", 6);
}

TEST(RzLogModules, DumpModulesGolden) {
    ASSERT_EQ(RZ_Log()->setModuleLevel("HTTPServer", 2), 1);
    ASSERT_EQ(RZ_Log()->setModuleLevel("Pool", 4), 1);
    std::string sep = "    +" + std::string(65, '-') + "+\r\n";
    // Key and value meet at a fixed column. Names are right-aligned to 30 columns (24 + 6, 20 +
    // 10, 26 + 4), the divider takes 5, and the value side has 30 (5 + 25, 1 + 29), which adds up
    // to the 65 dashes of the frame. Rows come in order of registration.
    std::string expected =
        "\r\n  " + std::string(" Table - Log Modules Levels") + "\r\n" + sep + "    |" +
        std::string(24, ' ') + "Module  |  Level" + std::string(25, ' ') + "|\r\n" + sep + "    |" +
        std::string(20, ' ') + "HTTPServer  |  2" + std::string(29, ' ') + "|\r\n" + "    |" +
        std::string(26, ' ') + "Pool  |  4" + std::string(29, ' ') + "|\r\n" + sep + "\r\n";
    EXPECT_EQ(Captured([] { RZ_Log()->dumpModules(); }), expected);
    RZ_Log()->setModuleLevel("HTTPServer", 6);
    RZ_Log()->setModuleLevel("Pool", 6);
}

TEST(RzLogModules, FullRegistryLogsOutOfMemoryAndLeavesTheModuleOut) {
    LogStateGuard guard;
    // The fill loop ends with a failing call, whose error line would otherwise land in the test
    // output.
    RZ_Log()->setLevel(RZ_LOG_NONE);
    // Fill the fixed area; how many fit depends on the node size.
    int registered = 0;
    std::string name;
    // On leaving the loop, registered is the number of modules that went in (module0 up to
    // registered - 1), and name is the first one that did not. The checks below use both.
    for (;; ++registered) {
        name = "module" + std::to_string(registered);
        if (RZ_Log()->setModuleLevel(name.c_str(), 3) == 0) {
            break;
        }
        // Ends the test after 128 registrations, since a registry that never refuses would loop
        // forever.
        ASSERT_LT(registered, 4096 / 32) << "the registry never filled up";
    }
    EXPECT_GT(registered, 4);
    RZ_Log()->setLevel(RZ_LOG_ERROR);
    std::string out = Captured([&] { EXPECT_EQ(RZ_Log()->setModuleLevel(name.c_str(), 3), 0); });
    // Searches the output instead of comparing all of it, so further lines around the expected one
    // are accepted.
    EXPECT_NE(
        out.find(LogLine(RZ_LOG_ERROR, "Add Log Module( Name = \"" + name + "\" )Out of Memory.")),
        std::string::npos)
        << out;
    EXPECT_EQ(Captured([&] { RZ_Log()->moduleAlert(name.c_str(), "x"); }), "");
    // Removing all of them frees the list; a new registration works again.
    for (int i = 0; i < registered; ++i) {
        EXPECT_EQ(RZ_Log()->setModuleLevel(("module" + std::to_string(i)).c_str(), 6), 1);
    }
    // The name that was refused twice goes in now, which shows that the removals gave the space
    // back.
    EXPECT_EQ(RZ_Log()->setModuleLevel(name.c_str(), 3), 1);
    EXPECT_EQ(RZ_Log()->setModuleLevel(name.c_str(), 6), 1);
}

// Console tables -----------------------------------------------------------

TEST(RzTermTbl, WidthAndPaddingLimits) {
    LogStateGuard guard;
    // The inner width is always odd: 32 becomes 33 and 64 becomes 65, while 65 stays. A refused
    // table has inner width 0.
    struct Case {
        int width, padding, result, inner;
        const char* line;
    } cases[] = {
        {31, 0, -1, 0, "TermTbl: Table Width in [ 32, 128 ]."},
        {129, 0, -1, 0, "TermTbl: Table Width in [ 32, 128 ]."},
        {64, 9, -1, 0, "TermTbl: Table Padding in [ 0, 8 ]."},
        {64, -1, -1, 0, "TermTbl: Table Padding in [ 0, 8 ]."},
        {32, 0, 0, 33, nullptr},
        {64, 8, 0, 65, nullptr},
        {65, 0, 0, 65, nullptr},
        {128, 0, 0, 129, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "/" << c.padding);
        RZ_TermTbl tbl;
        // Filled with junk so that the zero width after a refusal must come from BeginDraw itself.
        std::memset(&tbl, 0x5A, sizeof tbl);
        int result = 0;
        std::string out =
            Captured([&] { result = RZ_TermTbl_BeginDraw(&tbl, "T", c.width, c.padding); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(tbl.width, c.inner);
        if (c.line != nullptr) {
            EXPECT_EQ(out, LogLine(RZ_LOG_ERROR, c.line));
            // A refused BeginDraw leaves the table closed, so putting a row into it fails.
            EXPECT_EQ(RZ_TermTbl_PutText(&tbl, 0, "x"), -1);
        } else {
            Captured([&] { EXPECT_EQ(RZ_TermTbl_EndDraw(&tbl), 0); });
        }
    }
}

TEST(RzTermTbl, ClosedTableCallsFailSilently) {
    // A cleared record, and one that was never begun (its width far beyond
    // the row buffers).
    for (unsigned char fill : {0x00, 0x7F}) {
        RZ_TermTbl tbl;
        std::memset(&tbl, fill, sizeof tbl);
        std::string out = Captured([&] {
            EXPECT_EQ(RZ_TermTbl_PutText(&tbl, 1, "x"), -1);
            EXPECT_EQ(RZ_TermTbl_PutKeyValue(&tbl, 1, "k", "v"), -1);
            EXPECT_EQ(RZ_TermTbl_EndDraw(&tbl), -1);
        });
        EXPECT_EQ(out, "");
    }
}

TEST(RzTermTbl, GoldenTable) {
    RZ_TermTbl tbl;
    std::string out = Captured([&] {
        // The second argument of the Put calls asks for a separator line after the row. "key"
        // passes 1 and gets one; the last row passes 0, so the closing line comes from EndDraw.
        RZ_TermTbl_BeginDraw(&tbl, "A title of forty characters, cut to 31!", 64, 4);
        RZ_TermTbl_PutText(&tbl, 0, "hello");
        RZ_TermTbl_PutKeyValue(&tbl, 1, "key", "%d", 42);
        RZ_TermTbl_PutKeyValue(&tbl, 0, "a key that is longer than thirty", "%s",
                               "a value that is longer than thirty bytes");
        RZ_TermTbl_EndDraw(&tbl);
    });
    std::string sep = "    +" + std::string(65, '-') + "+\r\n";
    // "hello" is centred: 30 + 5 + 30 = 65. The long value is cut to 29 characters, one less than
    // its 30 columns, and a space fills the last.
    std::string expected =
        "\r\n   Table - A title of forty characters, cu\r\n" + sep +  // title cut to 31
        "    |" + std::string(30, ' ') + "hello" + std::string(30, ' ') + "|\r\n" + "    |" +
        std::string(27, ' ') + "key  |  42" + std::string(28, ' ') + "|\r\n" + sep +
        "    |a key that is longer than thirty  |  a value that is longer than t |\r\n" + sep +
        "\r\n";
    EXPECT_EQ(out, expected);
    // Width 0 marks the record as closed again.
    EXPECT_EQ(tbl.width, 0);
}

TEST(RzTermTbl, NoTitleAndSmallPadding) {
    RZ_TermTbl tbl;
    std::string out = Captured([&] {
        RZ_TermTbl_BeginDraw(&tbl, "", 32, 1);
        RZ_TermTbl_PutText(&tbl, 1, "%s", std::string(40, 'y').c_str());
        RZ_TermTbl_EndDraw(&tbl);
    });
    std::string sep = " +" + std::string(33, '-') + "+\r\n";
    // An empty title leaves an empty line. The inner width is 33 and the text is cut to 32, so the
    // last column stays blank. The row already drew its separator, and EndDraw does not add a
    // second one.
    EXPECT_EQ(out, "\r\n\r\n" + sep + " |" + std::string(32, 'y') + " |\r\n" + sep + "\r\n");
}

}  // namespace
