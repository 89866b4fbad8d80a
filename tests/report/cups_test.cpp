// PrintReport through a real CUPS scheduler of the test's own to a label
// printer on loopback: the exact PDF arrives, and every way a print can
// fail gives result 4 (or a pending 0) with one log line, within bounds.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "cupspeer.h"
#include "labeltest.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"
#include "report/cupsprint.h"

namespace {

using labeltest::CupsPeer;
using labeltest::Station;

const std::string kData = "Exaaaaaaa_1234567890,1234567890";

// The Demo_IPC sample, printed on `queue` ("" for the default destination).
std::string TemplateFor(const std::string& folder, const std::string& queue) {
    std::string xml = labeltest::ReadAll(labeltest::SamplePath("Demo_IPC.fr3"));
    const std::string from = "PrintOptions.Printer=\"Default\"";
    xml.replace(xml.find(from), from.size(), "PrintOptions.Printer=\"" + queue + "\"");
    const std::string path = folder + "/" + (queue.empty() ? "default" : queue) + ".fr3";
    EXPECT_TRUE(qvtest::WriteFile(path, xml));
    return path;
}

class CupsPrint : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(peer_.running()) << "cupsd did not start";
        port_ = peer_.StartPrinter();
        ASSERT_GT(port_, 0);
        ASSERT_TRUE(peer_.AddRawQueue("labelq", port_, true));
    }
    std::vector<int> Print(const std::string& tpl, std::vector<std::string> extraEnv = {},
                           labeltest::CommandResult* raw = nullptr) {
        std::vector<std::string> env = peer_.env();
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        return station_.Print({{tpl, kData, "test"}}, env, 40000, raw);
    }

    qvtest::TempDir tmp_;
    CupsPeer peer_{tmp_.path()};
    Station station_{tmp_.path()};
    int port_ = -1;
};

TEST_F(CupsPrint, NamedAndDefaultQueueDeliverTheExactPdf) {
    const std::string named = TemplateFor(tmp_.path(), "labelq");
    const std::string byDefault = TemplateFor(tmp_.path(), "");
    EXPECT_EQ(Print(named), std::vector<int>{0});
    EXPECT_EQ(Print(byDefault), std::vector<int>{0});
    EXPECT_TRUE(station_.LogLines().empty());

    const auto jobs = peer_.ReceivedJobs();
    ASSERT_EQ(jobs.size(), 2u);
    for (int id : {1, 2}) {
        SCOPED_TRACE(id);
        const std::string& received = jobs[id - 1];
        EXPECT_EQ(received.rfind("%PDF-", 0), 0u);
        EXPECT_EQ(received, peer_.SpooledDocument(id));  // nothing changed on the way
        const std::string pdf = tmp_.Path("job" + std::to_string(id) + ".pdf");
        ASSERT_TRUE(qvtest::WriteFile(pdf, received));
        const auto pngs = labeltest::PdfToPngs(pdf, 300, tmp_.path());
        ASSERT_EQ(pngs.size(), 1u);
        const std::vector<std::string> want = {"1234567890", "Exaaaaaaa_1234567890"};
        EXPECT_EQ(labeltest::ZbarDecode(pngs[0]), want);
        EXPECT_EQ(labeltest::ZxingDecode(pngs[0]), want);
    }
}

TEST_F(CupsPrint, ListsTheQueuesForTheDesigner) {
    ASSERT_TRUE(peer_.AddRawQueue("another", port_, false));
    // libcups keeps the server name it read first for the whole process: it
    // reads the variable again, for this test's scheduler, only after a reset.
    ASSERT_EQ(::setenv("CUPS_SERVER", peer_.socket().c_str(), 1), 0);
    cupsSetServer(nullptr);
    std::vector<std::string> queues;
    std::string byDefault;
    report::Status s = report::ListQueues(&queues, &byDefault);
    ::unsetenv("CUPS_SERVER");
    cupsSetServer(nullptr);
    ASSERT_TRUE(s.ok()) << s.text;
    EXPECT_EQ(queues, (std::vector<std::string>{"another", "labelq"}));
    EXPECT_EQ(byDefault, "labelq");
}

TEST_F(CupsPrint, RefusedPrintsGiveFourAndOneLogLine) {
    ASSERT_TRUE(peer_.AddRawQueue("stoppedq", port_, false));
    ASSERT_TRUE(peer_.Disable("stoppedq", "paper jam at station 3"));
    ASSERT_TRUE(peer_.AddRawQueue("rejectq", port_, false));
    ASSERT_TRUE(peer_.Reject("rejectq", "maintenance"));
    struct Case {
        const char* name;
        std::string tpl;
        std::vector<std::string> env;
        const char* reason;  // in the log line
    } cases[] = {
        {"unknown queue", TemplateFor(tmp_.path(), "nosuchq"), {}, "nosuchq"},
        {"disabled queue", TemplateFor(tmp_.path(), "stoppedq"), {}, "paper jam at station 3"},
        {"rejecting queue", TemplateFor(tmp_.path(), "rejectq"), {}, "maintenance"},
        {"no scheduler",
         TemplateFor(tmp_.path(), "labelq"),
         {"CUPS_SERVER=" + tmp_.Path("nowhere.sock")},
         "nowhere.sock"},
    };
    size_t lines = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Print(c.tpl, c.env), std::vector<int>{4});
        const auto log = station_.LogLines();
        ASSERT_EQ(log.size(), ++lines);
        EXPECT_NE(log.back().find("(4)"), std::string::npos) << log.back();
        EXPECT_NE(log.back().find(c.reason), std::string::npos) << log.back();
    }
    EXPECT_TRUE(peer_.ReceivedJobs().empty());
}

TEST_F(CupsPrint, AHungSchedulerDoesNotHoldTheCallerForEver) {
    // The station holds its label lock around the print: a scheduler that
    // accepts and never answers must cost a bounded wait, then result 4.
    const std::string deaf = peer_.StartDeafScheduler();
    ASSERT_FALSE(deaf.empty());
    labeltest::CommandResult raw;
    EXPECT_EQ(Print(TemplateFor(tmp_.path(), "labelq"), {"CUPS_SERVER=" + deaf}, &raw),
              std::vector<int>{4})
        << raw.err;
    EXPECT_EQ(station_.LogLines().size(), 1u);
}

TEST_F(CupsPrint, AnAbsentPrinterLeavesAPendingJobAndATrace) {
    // CUPS keeps retrying an unreachable printer: the station must not
    // wait for it, and the missing label must show in the log.
    peer_.StopPrinter();
    EXPECT_EQ(Print(TemplateFor(tmp_.path(), "labelq")), std::vector<int>{0});
    const auto log = station_.LogLines();
    ASSERT_EQ(log.size(), 1u);
    // The line names the queue and carries the printer's state message.
    EXPECT_NE(log[0].find("尚未完成"), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("labelq："), std::string::npos) << log[0];
    EXPECT_EQ(log[0].find("labelq：无说明"), std::string::npos) << log[0];
}

// The job-state of job `id` on the peer's scheduler; 0 when it has none.
int JobState(const CupsPeer& peer, int id) {
    std::unique_ptr<http_t, void (*)(http_t*)> http(
        httpConnect2(peer.socket().c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 10000,
                     nullptr),
        httpClose);
    if (!http) {
        return 0;
    }
    const std::string uri = "ipp://localhost/jobs/" + std::to_string(id);
    ipp_t* req = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    std::unique_ptr<ipp_t, void (*)(ipp_t*)> resp(cupsDoRequest(http.get(), req, "/"), ippDelete);
    if (!resp || ippGetStatusCode(resp.get()) > IPP_STATUS_OK_CONFLICTING) {
        return 0;
    }
    ipp_attribute_t* state = ippFindAttribute(resp.get(), "job-state", IPP_TAG_ENUM);
    return state != nullptr ? ippGetInteger(state, 0) : 0;
}

TEST_F(CupsPrint, AQueueStoppingUnderTheJobFailsThePrintAndDropsTheJob) {
    // The queue stops while the job waits for the printer (a failed
    // backend stops it the same way under the default error policy): the
    // label will not come out, so the station must hear a failure, and the
    // job must not print later behind the label printed again.
    peer_.StopPrinter();
    const std::string tpl = TemplateFor(tmp_.path(), "labelq");
    std::thread pause([this] {
        for (int i = 0; i < 300 && JobState(peer_, 1) == 0; ++i) {
            ::usleep(100 * 1000);
        }
        EXPECT_TRUE(peer_.Disable("labelq", "paper out at labelq"));
    });
    const std::vector<int> results = Print(tpl);
    pause.join();
    EXPECT_EQ(results, std::vector<int>{4});
    const auto log = station_.LogLines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("(4)"), std::string::npos) << log[0];
    // The scheduler's state reasons say why (its message is gone with the job).
    EXPECT_NE(log[0].find("paused"), std::string::npos) << log[0];
    EXPECT_EQ(JobState(peer_, 1), IPP_JSTATE_CANCELED);
}

TEST_F(CupsPrint, APrinterDyingMidJobDoesNotTakeTheCallerDown) {
    port_ = peer_.StartPrinter("close-after");
    ASSERT_TRUE(peer_.AddRawQueue("flakyq", port_, false));
    labeltest::CommandResult raw;
    const auto results = Print(TemplateFor(tmp_.path(), "flakyq"), {}, &raw);
    // The caller lives on and reports an outcome: printed per CUPS, pending
    // or failed, each with its trace.
    EXPECT_EQ(raw.exitCode == 0 || raw.exitCode == 4, true) << raw.err;
    ASSERT_EQ(results.size(), 1u);
    if (results[0] != 0 || !station_.LogLines().empty()) {
        EXPECT_EQ(station_.LogLines().size(), 1u);
    }
}

TEST_F(CupsPrint, TheJobsMediaIsTheFirstPrintedPagesSize) {
    // A hidden first page (a design sheet) is not printed: the paper the
    // job asks for is that of the label that is.
    const std::string path = tmp_.Path("hiddenfirst.fr3");
    ASSERT_TRUE(
        qvtest::WriteFile(path,
                          "<TfrxReport PrintOptions.Printer=\"labelq\">"
                          "<TfrxReportPage Name=\"Sheet\" Visible=\"False\" PaperWidth=\"100\" "
                          "PaperHeight=\"150\"/>"
                          "<TfrxReportPage Name=\"Label\" PaperWidth=\"60\" PaperHeight=\"40\">"
                          "<TfrxMemoView Name=\"M\" Width=\"200\" Height=\"30\" Text=\"[SN]\"/>"
                          "</TfrxReportPage></TfrxReport>"));
    ASSERT_EQ(Print(path), std::vector<int>{0});

    std::unique_ptr<http_t, void (*)(http_t*)> http(
        httpConnect2(peer_.socket().c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 10000,
                     nullptr),
        httpClose);
    ASSERT_TRUE(http);
    ipp_t* req = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, "ipp://localhost/jobs/1");
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "media");
    std::unique_ptr<ipp_t, void (*)(ipp_t*)> resp(cupsDoRequest(http.get(), req, "/"), ippDelete);
    ASSERT_TRUE(resp);
    ipp_attribute_t* media = ippFindAttribute(resp.get(), "media", IPP_TAG_ZERO);
    ASSERT_NE(media, nullptr);
    const std::string name = ippGetString(media, 0, nullptr);
    EXPECT_NE(name.find("60x40mm"), std::string::npos) << name;
}

}  // namespace
