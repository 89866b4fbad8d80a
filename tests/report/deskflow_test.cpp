// Reportdesk from start to end: the one argument that counts, the files
// dropped on it one after another, and a file that is no template shown as
// a message instead of opened (and later overwritten).
#include "reportdesk/deskflow.h"

#include <gtest/gtest.h>

#include "labeltest.h"
#include "pl/codepage.h"
#include "pl/utf8.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"

namespace {

using reportdesk::DeskAction;
using reportdesk::DeskFlow;

// Table of command lines and the template path each should yield. No argument and an empty one
// both mean "no template", while an option such as "-style" or a text with shell characters is
// passed on unparsed as a path.
TEST(DeskFlow, OnlyTheFirstArgumentCountsAndIsTakenAsItIs) {
    const std::string chinese = pl::U8(u8"/标签/型号 A.fr3");
    struct Case {
        std::vector<const char*> argv;
        std::optional<std::string> want;  // CP936
    } cases[] = {
        {{"Reportdesk"}, std::nullopt},
        {{"Reportdesk", ""}, std::nullopt},
        {{"Reportdesk", "/t/Vorn_IPC.fr3"}, "/t/Vorn_IPC.fr3"},
        {{"Reportdesk", "/t/Vorn_IPC.fr3", "/t"}, "/t/Vorn_IPC.fr3"},  // the ReportTbl folder
        {{"Reportdesk", "-style", "fusion"}, "-style"},
        {{"Reportdesk", "a b; rm -rf /"}, "a b; rm -rf /"},
        {{"Reportdesk", chinese.c_str()}, pl::cp::ToGbk(pl::Utf8String::FromBytes(chinese))},
    };
    for (const auto& c : cases) {
        // The trace reads argv[1] after checking the size, because the first case has the program
        // name alone.
        SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1] : "(none)");
        EXPECT_EQ(DeskFlow::TemplateArgument(static_cast<int>(c.argv.size()), c.argv.data()),
                  c.want);
    }
}

// The shortest course: Start hands over the loaded document, and Next, called once that designer
// has closed, finds nothing queued and ends with code 0.
TEST(DeskFlow, WithATemplateItDesignsItAndEnds) {
    DeskFlow flow(labeltest::SamplePath("Vorn_IPC.fr3"));
    DeskAction a = flow.Start();
    ASSERT_EQ(a.kind, DeskAction::Design);
    ASSERT_TRUE(a.document);
    EXPECT_EQ(a.document->Objects(0).size(), 5u);
    a = flow.Next();
    EXPECT_EQ(a.kind, DeskAction::Exit);
    EXPECT_EQ(a.exitCode, 0);
}

TEST(DeskFlow, AMissingPathIsAnEmptyLabelAndAnInvalidFileAMessage) {
    qvtest::TempDir tmp;
    DeskFlow missing(tmp.Path("none.fr3"));
    DeskAction a = missing.Start();
    ASSERT_EQ(a.kind, DeskAction::Design);
    // The document exists but is flagged as new, which tells a missing file apart from a loaded
    // one.
    EXPECT_TRUE(a.document->isNew());
    EXPECT_EQ(missing.Next().kind, DeskAction::Exit);

    const std::string bad = tmp.Path("bad.fr3");
    ASSERT_TRUE(qvtest::WriteFile(bad, "TPF0 old binary"));
    DeskFlow invalid(bad);
    a = invalid.Start();
    ASSERT_EQ(a.kind, DeskAction::ShowError);
    // An error action carries no document, so a caller must look at `kind` before using it.
    EXPECT_FALSE(a.document);
    EXPECT_NE(a.message.find(bad), std::string::npos);
    // After the message the flow ends the same way as after a designer; a bad argument does not
    // fall back to waiting for drops.
    EXPECT_EQ(invalid.Next().kind, DeskAction::Exit);
    EXPECT_EQ(labeltest::ReadAll(bad), "TPF0 old binary");
}

// Walks the queue step by step. Dropped returns an action to carry out when the flow is idle, and
// Next fetches the following one when that is done.
TEST(DeskFlow, DroppedFilesOpenOneAfterAnotherThenTheProgramEnds) {
    qvtest::TempDir tmp;
    const std::string bad = tmp.Path("bad.fr3");
    ASSERT_TRUE(qvtest::WriteFile(bad, "<html/>"));
    DeskFlow flow(std::nullopt);
    EXPECT_EQ(flow.Start().kind, DeskAction::WaitForDrops);
    // An empty drop changes nothing: the flow keeps waiting and does not take it as the end of the
    // list.
    EXPECT_EQ(flow.Dropped({}).kind, DeskAction::WaitForDrops);

    // The first file is returned at once and `bad` stays queued.
    DeskAction a = flow.Dropped({labeltest::SamplePath("Demo_IPC.fr3"), bad});
    ASSERT_EQ(a.kind, DeskAction::Design);
    EXPECT_EQ(a.path, labeltest::SamplePath("Demo_IPC.fr3"));
    // A drop while the first designer is open waits its turn.
    EXPECT_EQ(flow.Dropped({labeltest::SamplePath("DLW_IPC.fr3")}).kind, DeskAction::WaitForDrops);

    a = flow.Next();
    ASSERT_EQ(a.kind, DeskAction::ShowError);
    EXPECT_EQ(a.path, bad);
    a = flow.Next();
    ASSERT_EQ(a.kind, DeskAction::Design);
    EXPECT_EQ(a.path, labeltest::SamplePath("DLW_IPC.fr3"));
    // With the queue used up the program exits; it does not return to waiting.
    EXPECT_EQ(flow.Next().kind, DeskAction::Exit);
}

}  // namespace
