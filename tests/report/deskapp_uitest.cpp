// Reportdesk from start to end as the settings window, a command line or
// the desktop starts it: the designer for the one argument that counts, an
// empty label for a missing path, files dropped on the main form designed
// one after another, a box instead of a designer for a file that is no
// template, and the end of the program when the last designer closes.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <future>

#include "desktest.h"
#include "labeltest.h"
#include "pl/codepage.h"
#include "pl/process.h"
#include "pl/ui/controls.h"
#include "pl/utf8.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "qvtest/temp_dir.h"
#include "reportdesk/deskapp.h"
#include "reportdesk/deskflow.h"

namespace {

using namespace pl;
using namespace pl::ui;
using desktest::DesignerOf;
using desktest::DeskTest;
using pl::test::ByTemplate;
using reportdesk::DesignerDlg;
using reportdesk::DeskApp;
using reportdesk::DeskFlow;
using namespace reportdesk::res;

using desktest::Gbk;

// What the engineer saw of each designer that opened.
struct Seen {
    std::string title;  // CP936
    // Number of entries in the object list when the designer opened, so an empty label counts 0.
    size_t objects = 0;
    // True if at least one visible window titled "Form1" existed at the moment the designer
    // opened.
    bool mainFormShown = false;
};

// Base of the program tests. Designers open inside Run or DropFiles, so a test registers its
// handlers first, then starts the program, and reads what they recorded once the call has
// returned.
class Program : public DeskTest {
  protected:
    // Every designer that opens is looked at, then closed with its close box.
    void CloseEachDesigner(std::vector<Seen>* seen, std::function<void(Hwnd)> also = {}) {
        // The handler keeps the bare pointer `seen` and its own copy of `also`. The vector, and
        // whatever `also` captures by reference, must outlive every designer that opens.
        When(ByTemplate(IDD_DESIGNER), [this, seen, also](Hwnd h) {
            Seen s;
            s.title = GetWindowText(h);
            s.objects = ComboItems(h, IDC_OBJECT).size();
            // Each window is OR-ed in, so a later window that does not match cannot clear an
            // earlier hit.
            for (const auto& w : Windows()) {
                s.mainFormShown = s.mainFormShown || (w.title == "Form1" && w.visible);
            }
            // Recorded before `also` runs, so the entry exists even if the extra step fails.
            seen->push_back(s);
            if (also) {
                also(h);
            }
            // Closing comes last and lets the program go on to its next file or its end. A failed
            // ASSERT inside `also` leaves just that lambda, so the designer is still closed and
            // the test does not hang.
            CloseBox(h);
        });
    }
    qvtest::TempDir tmp_;
};

// Three command lines of three, two and six entries all carry the same template in second place
// and must behave alike. What follows it, be it a folder or options, changes nothing.
TEST_F(Program, OnlyTheFirstArgumentCountsThenTheProgramEndsWithTheDesigner) {
    const std::string vorn = labeltest::SamplePath("Vorn_IPC.fr3");
    const std::string folder = labeltest::SourcePath("report/ReportTbl");
    const std::vector<std::vector<std::string>> argvs = {
        {"Reportdesk.exe", vorn, folder},  // as the settings window starts it
        {"Reportdesk", vorn},
        {"Reportdesk", vorn, "-style", "fusion", "--", "x"},
    };
    std::vector<Seen> seen;
    CloseEachDesigner(&seen);
    for (const auto& args : argvs) {
        SCOPED_TRACE(args.size());
        // The pointers borrow the strings in `args`, which stay alive for the whole iteration.
        std::vector<const char*> argv;
        for (const std::string& a : args) {
            argv.push_back(a.c_str());
        }
        // `seen` collects over all iterations, so the count is compared with its size before this
        // run: 0 to 1, then 1 to 2, then 2 to 3.
        const size_t before = seen.size();
        DeskApp app(DeskFlow::TemplateArgument(static_cast<int>(argv.size()), argv.data()));
        EXPECT_EQ(app.Run(), 0);
        EXPECT_TRUE(app.finished());
        EXPECT_EQ(app.mainForm(), Hwnd::Null) << "the main form is never used";
        ASSERT_EQ(seen.size(), before + 1) << "one designer";
        EXPECT_THAT(seen.back().title, qvtest::GbkEq("标签设计器 - Vorn_IPC.fr3"));
        EXPECT_EQ(seen.back().objects, 5u) << "the template's objects are shown";
        EXPECT_FALSE(seen.back().mainFormShown);
    }
    // Nothing may stay open after the three runs; a leftover window would also show up in the next
    // designer's look at Windows().
    EXPECT_TRUE(Windows().empty());
}

// Runs the same command line twice. The first designer is closed untouched and must leave no file;
// the second gets a text and is saved on closing.
TEST_F(Program, AMissingPathIsAnEmptyLabelThatOnlyASaveWrites) {
    // The argument arrives as the OS gives it (UTF-8) and crosses into GBK.
    const std::string native = tmp_.path() + pl::U8(u8"/新标签 1.fr3");
    const char* argv[] = {"Reportdesk", native.c_str(), "/ReportTbl"};
    bool addText = false;
    std::vector<Seen> seen;
    // `addText` is captured by reference, so setting it between the runs changes what this one
    // handler does in the second.
    CloseEachDesigner(&seen, [&](Hwnd h) {
        if (!addText) {
            return;
        }
        DesignerDlg* d = DesignerOf(h);
        ASSERT_NE(d, nullptr);
        Click(h, IDC_ADD_TEXT);
        const POINT at = At(*d, 5, 5);
        // A drag that starts and ends at the same point is a plain click, which places the new
        // text 5 mm from the left and top of the paper.
        Drag(Canvas(h), at, at);
        // The change has to register here, because the save question expected in the second run
        // depends on it.
        EXPECT_TRUE(d->document().dirty());
    });
    {
        DeskApp app(DeskFlow::TemplateArgument(3, argv));
        EXPECT_EQ(app.Run(), 0);
    }
    ASSERT_EQ(seen.size(), 1u);
    // The suffix in the title marks a label that has no file yet; a template read from disk is
    // titled with its file name alone.
    EXPECT_THAT(seen[0].title, qvtest::GbkEq("标签设计器 - 新标签 1.fr3（新标签）"));
    EXPECT_EQ(seen[0].objects, 0u);
    EXPECT_FALSE(std::filesystem::exists(native)) << "closing unchanged writes nothing";

    // The same start once more: a text added, and Yes to the question on
    // closing creates the template at that path.
    addText = true;
    // The answer has to be in place before Run, since the question appears while Run is still
    // executing.
    Boxes().Expect(DesignerDlg::kSaveQuestion, IDYES);
    {
        DeskApp app(DeskFlow::TemplateArgument(3, argv));
        EXPECT_EQ(app.Run(), 0);
    }
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_TRUE(std::filesystem::exists(native));
    std::unique_ptr<reportdesk::DesignDocument> saved;
    std::string cause;
    // Open takes the path in CP936, while the filesystem call above takes the UTF-8 form, hence
    // the conversion here.
    ASSERT_EQ(reportdesk::DesignDocument::Open(Gbk(native), &saved, &cause),
              reportdesk::OpenResult::Opened)
        << cause;
    ASSERT_EQ(saved->model().objects.size(), 1u);
    EXPECT_EQ(saved->model().objects[0].kind, report::ObjectKind::Memo);
}

// Drops a good, a bad and another good file in one go. The bad one sits in the middle to show that
// its message does not stop the files behind it.
TEST_F(Program, DroppedFilesAreDesignedInTurnAndANonTemplateGivesABox) {
    const std::string first = tmp_.Path("Demo_IPC.fr3");
    const std::string second = tmp_.path() + pl::U8(u8"/标签 二.fr3");
    const std::string bad = tmp_.Path("notes.fr3");
    ASSERT_TRUE(
        qvtest::WriteFile(first, labeltest::ReadAll(labeltest::SamplePath("Demo_IPC.fr3"))));
    ASSERT_TRUE(
        qvtest::WriteFile(second, labeltest::ReadAll(labeltest::SamplePath("DLW_IPC.fr3"))));
    ASSERT_TRUE(qvtest::WriteFile(bad, "TPF0\x0bTfrxReport old binary form"));
    std::unique_ptr<reportdesk::DesignDocument> none;
    std::string cause;
    // Opening the bad file directly first yields the exact cause, from which the expected box text
    // is built further down.
    ASSERT_EQ(reportdesk::DesignDocument::Open(bad, &none, &cause),
              reportdesk::OpenResult::Invalid);

    DeskApp app(std::nullopt);
    // Begin returns while the form is waiting, unlike Run, so the test can inspect the form and
    // drop files itself.
    ASSERT_TRUE(app.Begin()) << "without an argument the main form waits";
    const Hwnd form = app.mainForm();
    ASSERT_TRUE(IsWindow(form));
    EXPECT_EQ(GetWindowText(form), "Form1");
    EXPECT_TRUE(IsWindowVisible(form));
    SavePng(form, "reportdesk_form1.png");

    std::vector<Seen> seen;
    // Runs for both designers. The refused drop must not be queued either: if it were, more than
    // two designers would be seen at the end.
    CloseEachDesigner(&seen, [&](Hwnd) {
        EXPECT_FALSE(IsWindowEnabled(form)) << "the form waits while a designer is open";
        EXPECT_FALSE(DropFiles(form, {first})) << "and takes no drop meanwhile";
    });
    Boxes().Expect(DeskFlow::CannotOpenMessage(bad, cause), IDOK);
    // The call comes back after all three files are dealt with, so the results can be checked
    // right away. Paths are handed over in CP936, which is why the Chinese one is converted.
    EXPECT_TRUE(DropFiles(form, {first, bad, Gbk(second)}));

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_THAT(seen[0].title, qvtest::GbkEq("标签设计器 - Demo_IPC.fr3"));
    EXPECT_THAT(seen[1].title, qvtest::GbkEq("标签设计器 - 标签 二.fr3"));
    ASSERT_EQ(Boxes().shown().size(), 1u);
    EXPECT_EQ(Boxes().shown()[0].caption, "Pagewright");
    EXPECT_EQ(Boxes().shown()[0].flags, MB_OK | MB_ICONERROR);
    EXPECT_EQ(labeltest::ReadAll(bad), "TPF0\x0bTfrxReport old binary form") << "left untouched";
    EXPECT_TRUE(app.finished()) << "after the last dropped file the program ends";
    EXPECT_EQ(app.exitCode(), 0);
    // The handle was taken while the form was alive; it must be dead once the program has
    // finished.
    EXPECT_FALSE(IsWindow(form));
}

TEST_F(Program, WithoutAnArgumentTheProgramRunsUntilTheLastDropIsDesigned) {
    // Run's own loop, as main has it: the drop arrives as the window
    // message it becomes, and the program ends after its designer.
    const std::string label = tmp_.Path("Demo_IPC.fr3");
    ASSERT_TRUE(
        qvtest::WriteFile(label, labeltest::ReadAll(labeltest::SamplePath("Demo_IPC.fr3"))));
    std::vector<Seen> seen;
    CloseEachDesigner(&seen);
    When(pl::test::ByTitle("Form1"), [&](Hwnd form) {
        // The vector lives on the heap because the message is handled after this lambda has
        // returned. Owned carries the deleter along with the pointer, so the list is not tied to
        // this scope.
        auto* paths = new std::vector<std::string>{label};
        // Posting puts the drop in the queue for Run's loop to pick up, where a direct call would
        // handle it inside this handler.
        PostMessage(form, WM_DROPFILES,
                    Owned(paths, [](void* p) { delete static_cast<std::vector<std::string>*>(p); }),
                    0);
    });
    DeskApp app(std::nullopt);
    EXPECT_EQ(app.Run(), 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_THAT(seen[0].title, qvtest::GbkEq("标签设计器 - Demo_IPC.fr3"));
    EXPECT_FALSE(IsWindow(app.mainForm()));
}

// The file is well-formed XML but has a foreign root element, so being readable as XML is not
// enough to count as a template.
TEST_F(Program, AnInvalidArgumentGivesABoxAndNoDesigner) {
    const std::string bad = tmp_.Path("sheet.fr3");
    const std::string bytes = "<?xml version=\"1.0\"?><Workbook/>";
    ASSERT_TRUE(qvtest::WriteFile(bad, bytes));
    std::unique_ptr<reportdesk::DesignDocument> none;
    std::string cause;
    ASSERT_EQ(reportdesk::DesignDocument::Open(bad, &none, &cause),
              reportdesk::OpenResult::Invalid);
    Boxes().Expect(DeskFlow::CannotOpenMessage(bad, cause), IDOK);
    // Registered to catch the designer that must not appear; without it a wrongly opened one would
    // not be reported by name.
    When(ByTemplate(IDD_DESIGNER), [](Hwnd) { ADD_FAILURE() << "a designer opened"; });
    const char* argv[] = {"Reportdesk", bad.c_str()};
    DeskApp app(DeskFlow::TemplateArgument(2, argv));
    EXPECT_EQ(app.Run(), 0);
    // The bytes must be the same as before, since refusing a file must not rewrite it.
    EXPECT_EQ(labeltest::ReadAll(bad), bytes);
}

// Escape commonly cancels a dialog, so the test makes sure that the key leaves the form and the
// program alive before the close box ends both.
TEST_F(Program, ClosingTheEmptyMainFormEndsTheProgramEscapeDoesNot) {
    DeskApp app(std::nullopt);
    ASSERT_TRUE(app.Begin());
    const Hwnd form = app.mainForm();
    Key(form, VK_ESCAPE);
    EXPECT_TRUE(IsWindow(form));
    EXPECT_FALSE(app.finished());
    CloseBox(form);
    EXPECT_TRUE(app.finished());
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_FALSE(IsWindow(form));
}

TEST_F(Program, TheStationStartsTheProgramInReportTbl) {
    // The settings window starts "<program dir>/ReportTbl/Reportdesk.exe"
    // with the template and the folder; the build puts the program there.
    std::promise<int> ended;
    const pid_t pid = pl::Launch(labeltest::BinaryPath("bin/ReportTbl/Reportdesk.exe"),
                                 {tmp_.Path("none.fr3"), labeltest::BinaryPath("bin/ReportTbl")},
                                 {}, [&ended](int status) { ended.set_value(status); });
    // Must hold before the kill below: a pid of 0 or -1 would send the signal to the test's own
    // process group or to every process it may signal.
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    // The exit callback reports asynchronously, so the test waits for it with a limit of ten
    // seconds instead of hanging if it never comes.
    auto status = ended.get_future();
    ASSERT_EQ(status.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // A start with a missing path must not create the file.
    EXPECT_FALSE(std::filesystem::exists(tmp_.Path("none.fr3")));
}

}  // namespace
