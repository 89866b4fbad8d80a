// Handing a label's PDF to CUPS and following the job (see
// report/cupsprint.h).
#include "report/cupsprint.h"

#include <cups/cups.h>
#include <cups/pwg.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "enginetext.h"
#include "pl/str.h"
#include "pl/time.h"

namespace report {
namespace {

// Blocks SIGPIPE on this thread while the scheduler is spoken to, and
// consumes one that the conversation raised, so a scheduler that goes away
// mid-request never ends the station.
class SigpipeGuard {
  public:
    // The pending state is read before the block takes effect, so the destructor can tell a
    // SIGPIPE that was already waiting from one raised under the guard.
    SigpipeGuard() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    // The raised signal is taken off while it is still blocked; restoring the mask first would
    // deliver it, and its default action ends the process. A signal that was pending beforehand is
    // left for whoever had blocked it.
    ~SigpipeGuard() {
        sigset_t pending;
        sigpending(&pending);
        if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
            // The zero time-out makes this a poll: it takes the signal and returns at once instead
            // of waiting for another.
            const timespec zero{0, 0};
            sigtimedwait(&pipe_, nullptr, &zero);
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

  private:
    sigset_t pipe_;
    sigset_t old_;
    bool wasPending_ = false;
};

// These deleters let each early return release its CUPS objects. In SubmitPdf the connection is
// declared before the destination and its info, so it is closed after both are freed.
struct HttpCloser {
    void operator()(http_t* h) const { httpClose(h); }
};
struct DestFreer {
    void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};
struct InfoFreer {
    void operator()(cups_dinfo_t* i) const { cupsFreeDestInfo(i); }
};
// Responses only: cupsDoRequest frees the request it is given, so a request must not be wrapped in
// an IppPtr as well.
struct IppFreer {
    void operator()(ipp_t* i) const { ippDelete(i); }
};
using IppPtr = std::unique_ptr<ipp_t, IppFreer>;

// A timed-out wait on the scheduler gives up instead of waiting again.
int GiveUp(http_t*, void*) {
    // Zero tells CUPS to drop the timed-out request; any other value would make it go on waiting.
    return 0;
}

// CUPS keeps one last error per thread, so this must be called before another CUPS request
// replaces the text.
std::string LastError() {
    const char* e = cupsLastErrorString();
    return Gbk(e != nullptr ? e : "");
}

// With ok false the other fields are just defaults. An answer that lacks an attribute also leaves
// its default, so a queue that says nothing about accepting jobs counts as accepting.
struct PrinterState {
    bool ok = false;
    std::string name;  // UTF-8 queue name
    std::string uri;   // printer-uri-supported
    int state = 0;     // 3 idle, 4 processing, 5 stopped
    bool accepting = true;
    std::string message;  // CP936
    std::string reasons;  // CP936
};

// The count 6 passed to ippAddStrings in QueryPrinter and FindDestination must change together
// with this list.
const char* const kPrinterAttrs[] = {"printer-name",          "printer-uri-supported",
                                     "printer-state",         "printer-state-message",
                                     "printer-state-reasons", "printer-is-accepting-jobs"};

// Copies what it needs out of the response, which stays owned by the caller. Null or an error
// status gives ok false; status codes up to IPP_STATUS_OK_CONFLICTING are successes. The name and
// URI stay UTF-8 because they go back into later requests, while the message and reasons are
// converted for display.
PrinterState ReadPrinter(ipp_t* resp) {
    PrinterState p;
    if (resp == nullptr || ippGetStatusCode(resp) > IPP_STATUS_OK_CONFLICTING) {
        return p;
    }
    p.ok = true;
    if (ipp_attribute_t* a = ippFindAttribute(resp, "printer-name", IPP_TAG_NAME)) {
        p.name = ippGetString(a, 0, nullptr);
    }
    if (ipp_attribute_t* a = ippFindAttribute(resp, "printer-uri-supported", IPP_TAG_URI)) {
        p.uri = ippGetString(a, 0, nullptr);
    }
    if (ipp_attribute_t* a = ippFindAttribute(resp, "printer-state", IPP_TAG_ENUM)) {
        p.state = ippGetInteger(a, 0);
    }
    if (ipp_attribute_t* a = ippFindAttribute(resp, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN)) {
        p.accepting = ippGetBoolean(a, 0) != 0;
    }
    if (ipp_attribute_t* a = ippFindAttribute(resp, "printer-state-message", IPP_TAG_TEXT)) {
        p.message = Gbk(ippGetString(a, 0, nullptr));
    }
    if (ipp_attribute_t* a = ippFindAttribute(resp, "printer-state-reasons", IPP_TAG_KEYWORD)) {
        // This attribute can hold several keywords: "media-empty" and "cover-open" become
        // "media-empty,cover-open".
        for (int i = 0; i < ippGetCount(a); ++i) {
            p.reasons += (i > 0 ? "," : "") + Gbk(ippGetString(a, i, nullptr));
        }
    }
    return p;
}

// SubmitPdf calls this again while it follows a job, so the state is asked afresh from the
// scheduler each time and not cached.
PrinterState QueryPrinter(http_t* http, const std::string& uri) {
    ipp_t* req = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 6, nullptr,
                  kPrinterAttrs);
    IppPtr resp(cupsDoRequest(http, req, "/"));
    return ReadPrinter(resp.get());
}

// The destination, asked of the scheduler on our own connection only.
// cupsGetNamedDest is not used: for a name the scheduler does not know it
// goes on to enumerate destinations over a default connection without our
// time-outs, which a hung scheduler would hold for minutes.
PrinterState FindDestination(http_t* http, const std::string& name) {
    // An empty name asks for the scheduler's default queue, which needs no URI.
    if (name.empty()) {
        ipp_t* req = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
        ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 6, nullptr,
                      kPrinterAttrs);
        IppPtr resp(cupsDoRequest(http, req, "/"));
        return ReadPrinter(resp.get());
    }
    for (const char* kind : {"/printers/%s", "/classes/%s"}) {
        char uri[HTTP_MAX_URI];
        // The coding flag percent-encodes characters a URI cannot carry, so a space in a queue
        // name becomes %20.
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, kind,
                         name.c_str());
        PrinterState p = QueryPrinter(http, uri);
        if (p.ok) {
            // The caller builds the destination and its status requests from both fields, so gaps
            // in the answer are filled with what was asked.
            if (p.uri.empty()) {
                p.uri = uri;
            }
            if (p.name.empty()) {
                p.name = name;
            }
            return p;
        }
        // Stopping here keeps the real error for LastError and spares a second time-out on a
        // scheduler that does not answer.
        if (cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
            return p;  // not a "no such queue": the scheduler failed
        }
    }
    return {};
}

// Puts the reasons in brackets after the message: "Paused" with reason "paused" gives "Paused
// (paused)". The keyword "none" means there are no reasons and is dropped; with nothing left, a
// fixed text is returned, so the result is not empty.
std::string Describe(const PrinterState& p) {
    std::string s = p.message;
    if (!p.reasons.empty() && p.reasons != "none") {
        s += (s.empty() ? "" : " ") + std::string("(") + p.reasons + ")";
    }
    return s.empty() ? std::string("无说明") : s;
}

struct JobState {
    bool ok = false;
    int state = 0;  // 3 pending ... 9 completed
    std::string message;
};

// The job is addressed by its queue's URI and its number together. The message is the first
// non-empty text of job-state-message, job-printer-state-message and, failing those, the first
// state reason.
JobState QueryJob(http_t* http, const std::string& printerUri, int jobId) {
    static const char* const kAttrs[] = {"job-state", "job-state-message",
                                         "job-printer-state-message", "job-state-reasons"};
    ipp_t* req = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri.c_str());
    ippAddInteger(req, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    // The count 4 must match kAttrs.
    ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr,
                  kAttrs);
    IppPtr resp(cupsDoRequest(http, req, "/"));
    JobState j;
    if (!resp || ippGetStatusCode(resp.get()) > IPP_STATUS_OK_CONFLICTING) {
        return j;
    }
    j.ok = true;
    if (ipp_attribute_t* a = ippFindAttribute(resp.get(), "job-state", IPP_TAG_ENUM)) {
        j.state = ippGetInteger(a, 0);
    }
    for (const char* name : {"job-state-message", "job-printer-state-message"}) {
        ipp_attribute_t* a = ippFindAttribute(resp.get(), name, IPP_TAG_TEXT);
        const char* text = a != nullptr ? ippGetString(a, 0, nullptr) : nullptr;
        if (text != nullptr && *text != '\0' && j.message.empty()) {
            j.message = Gbk(text);
        }
    }
    if (ipp_attribute_t* a = ippFindAttribute(resp.get(), "job-state-reasons", IPP_TAG_KEYWORD)) {
        const char* r = ippGetString(a, 0, nullptr);
        if (j.message.empty() && r != nullptr) {
            j.message = Gbk(r);
        }
    }
    return j;
}

// Leaves jobId at its default; callers that want the failed job identified set it on the returned
// value.
CupsResult Fail(std::string text) {
    CupsResult r;
    r.status = Status::Fail(kPrint, std::move(text));
    return r;
}

}  // namespace

// Looks the queue up, refuses it early if it cannot print, creates the job, sends the document and
// then polls. It ends in one of three ways: the completed result, a failure, or a result marked
// pending when the follow time runs out.
CupsResult SubmitPdf(std::string_view pdf, const CupsJob& job) {
    // Declared first so that it is destroyed last: closing the connection still happens with
    // SIGPIPE blocked.
    SigpipeGuard guard;
    const char* server = cupsServer();
    std::unique_ptr<http_t, HttpCloser> http(httpConnect2(
        server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, job.requestTimeoutMs, nullptr));
    if (!http) {
        return Fail(
            pl::str::Format("无法连接打印服务 %s", Gbk(server != nullptr ? server : "").c_str()));
    }
    // CUPS takes seconds as a double; dividing by 1000.0 keeps fractions, so 2500 ms becomes 2.5.
    httpSetTimeout(http.get(), job.requestTimeoutMs / 1000.0, GiveUp, nullptr);

    // An empty name and "Default" both mean the scheduler's default, so a queue actually called
    // "Default" cannot be picked by that name.
    const bool useDefault = job.printer.empty() || pl::str::EqualsNoCase(job.printer, "Default");
    const PrinterState before =
        FindDestination(http.get(), useDefault ? std::string() : job.printer);
    if (!before.ok || before.name.empty()) {
        if (useDefault) {
            return Fail("没有默认打印机：" + LastError());
        }
        return Fail("找不到打印机 " + Gbk(job.printer) + "：" + LastError());
    }
    const std::string printerName = Gbk(before.name);
    // A stopped queue may still take jobs and hold them, so it is refused before a job exists that
    // could print later.
    if (before.state == IPP_PSTATE_STOPPED) {
        return Fail("打印机 " + printerName + " 已停止：" + Describe(before));
    }
    if (!before.accepting) {
        return Fail("打印机 " + printerName + " 不接受打印任务：" + Describe(before));
    }
    const std::string uri = before.uri;
    // The destination is built by hand from the queue already found. cupsAddDest returns the new
    // number of entries, so 1 is the success value when starting from none.
    cups_dest_t* rawDest = nullptr;
    const int destCount = cupsAddDest(before.name.c_str(), nullptr, 0, &rawDest);
    std::unique_ptr<cups_dest_t, DestFreer> dest(rawDest);
    if (destCount != 1 || !dest) {
        return Fail("内存不足");
    }
    // cupsAddOption may reallocate the array, so both the count and the pointer are written back;
    // DestFreer frees through them.
    dest->num_options =
        cupsAddOption("printer-uri-supported", uri.c_str(), dest->num_options, &dest->options);

    std::unique_ptr<cups_dinfo_t, InfoFreer> info(cupsCopyDestInfo(http.get(), dest.get()));
    if (!info) {
        return Fail("无法读取打印机 " + printerName + " 的信息：" + LastError());
    }
    char media[128] = "";
    // Sizes are passed in hundredths of a millimetre. Adding 0.5 rounds, since a product landing
    // just below 7030 would otherwise be cut to 7029.
    pwgFormatSizeName(media, sizeof media, "custom", nullptr,
                      static_cast<int>(job.widthMm * 100 + 0.5),
                      static_cast<int>(job.heightMm * 100 + 0.5), nullptr);
    int num = 0;
    cups_option_t* options = nullptr;
    num = cupsAddOption("copies", std::to_string(job.copies).c_str(), num, &options);
    // Without this the print path may scale the page to fit the media, and the label would lose
    // its true size.
    num = cupsAddOption("print-scaling", "none", num, &options);
    // If no size name could be formed, the job goes out with the queue's own default media.
    if (media[0] != '\0') {
        num = cupsAddOption("media", media, num, &options);
    }
    int jobId = 0;
    ipp_status_t st = cupsCreateDestJob(http.get(), dest.get(), info.get(), &jobId,
                                        job.title.c_str(), num, options);
    // The options have no owning pointer, so they are freed here, ahead of the first return that
    // follows.
    cupsFreeOptions(num, options);
    if (st > IPP_STATUS_OK_CONFLICTING || jobId <= 0) {
        return Fail("打印机 " + printerName + " 拒绝了打印任务：" + LastError());
    }
    // The final 1 marks this as the job's last document, which lets the scheduler begin without
    // waiting for more. HTTP_STATUS_CONTINUE means it is ready for data.
    if (cupsStartDestDocument(http.get(), dest.get(), info.get(), jobId, job.title.c_str(),
                              CUPS_FORMAT_PDF, 0, nullptr, 1) != HTTP_STATUS_CONTINUE ||
        cupsWriteRequestData(http.get(), pdf.data(), pdf.size()) != HTTP_STATUS_CONTINUE) {
        // The text is saved first because finishing the document makes a further exchange that can
        // replace the last error.
        const std::string why = LastError();
        cupsFinishDestDocument(http.get(), dest.get(), info.get());
        return Fail(pl::str::Format("打印任务 %d 的数据没有送达：%s", jobId, why.c_str()));
    }
    // The scheduler's verdict on the document comes only after all data is sent, so a successful
    // write alone does not prove acceptance.
    st = cupsFinishDestDocument(http.get(), dest.get(), info.get());
    if (st > IPP_STATUS_OK_CONFLICTING) {
        return Fail(pl::str::Format("打印任务 %d 被拒绝：%s", jobId, LastError().c_str()));
    }

    // Follow the job for a bounded time: a label that never comes out must
    // leave a trace, but an offline printer must not hold the station.
    CupsResult result;
    result.jobId = jobId;
    // The deadline is tested after the job and printer queries, so the job is asked about at least
    // once even when followMs is 0.
    const std::uint64_t deadline = pl::GetTickCount64() + static_cast<std::uint64_t>(job.followMs);
    for (;;) {
        const JobState js = QueryJob(http.get(), uri, jobId);
        // The document was already accepted at this point, so this failure means the outcome is
        // unknown, not that nothing was printed.
        if (!js.ok) {
            return Fail(pl::str::Format("打印服务没有回答打印任务 %d 的状态：%s", jobId,
                                        LastError().c_str()));
        }
        // Tested before the queue's state, so a label that finished just as the queue stopped
        // counts as printed.
        if (js.state == IPP_JSTATE_COMPLETED) {
            return result;
        }
        // Other states, such as pending, held or processing, fall through and keep the loop going.
        if (js.state == IPP_JSTATE_STOPPED || js.state == IPP_JSTATE_CANCELED ||
            js.state == IPP_JSTATE_ABORTED) {
            const char* what = js.state == IPP_JSTATE_STOPPED    ? "已停止"
                               : js.state == IPP_JSTATE_CANCELED ? "已取消"
                                                                 : "已中止";
            CupsResult r =
                Fail(pl::str::Format("打印任务 %d %s：%s", jobId, what,
                                     js.message.empty() ? "无说明" : js.message.c_str()));
            r.jobId = jobId;
            return r;
        }
        // A queue stopped under the waiting job (the backend failed and the
        // error policy stopped the printer, or someone paused it) prints
        // nothing until it is started again: the label did not come out.
        // The job is cancelled, so the label the operator prints again is
        // not followed by this one when the queue starts.
        const PrinterState printer = QueryPrinter(http.get(), uri);
        // A failed printer query decides nothing here; the loop goes on, and the next job query
        // reports a scheduler that has gone.
        if (printer.ok && printer.state == IPP_PSTATE_STOPPED) {
            cupsCancelDestJob(http.get(), dest.get(), jobId);
            CupsResult r =
                Fail(pl::str::Format("打印机 %s 已停止，打印任务 %d 没有打印：%s",
                                     printerName.c_str(), jobId, Describe(printer).c_str()));
            r.jobId = jobId;
            return r;
        }
        if (pl::GetTickCount64() >= deadline) {
            break;
        }
        pl::Sleep(static_cast<pl::DWORD>(job.pollMs));
    }
    // Running out of time is no failure: the job stays queued, and the note records the printer's
    // state as read now.
    const PrinterState now = QueryPrinter(http.get(), uri);
    result.pending = true;
    result.note = pl::str::Format("打印任务 %d 尚未完成（打印机 %s：%s）", jobId,
                                  printerName.c_str(), now.ok ? Describe(now).c_str() : "状态未知");
    return result;
}

// Both outputs are written only at the end, so a failure leaves the caller's values as they were.
Status ListQueues(std::vector<std::string>* queues, std::string* defaultQueue, int timeoutMs) {
    SigpipeGuard guard;
    const char* server = cupsServer();
    std::unique_ptr<http_t, HttpCloser> http(httpConnect2(server, ippPort(), nullptr, AF_UNSPEC,
                                                          cupsEncryption(), 1, timeoutMs, nullptr));
    if (!http) {
        return Status::Fail(kPrint, pl::str::Format("无法连接打印服务 %s",
                                                    Gbk(server != nullptr ? server : "").c_str()));
    }
    httpSetTimeout(http.get(), timeoutMs / 1000.0, GiveUp, nullptr);
    static const char* const kAttrs[] = {"printer-name"};
    ipp_t* req = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr,
                  kAttrs);
    IppPtr resp(cupsDoRequest(http.get(), req, "/"));
    // No queue at all is an answer too ("not found"), not a failure.
    if (!resp || (ippGetStatusCode(resp.get()) > IPP_STATUS_OK_CONFLICTING &&
                  ippGetStatusCode(resp.get()) != IPP_STATUS_ERROR_NOT_FOUND)) {
        return Status::Fail(kPrint, "打印服务没有回答：" + LastError());
    }
    std::vector<std::string> names;
    // The answer repeats printer-name once per queue. ippFindNextAttribute continues from a
    // position kept inside the response, so no other search on it may come between the steps.
    for (ipp_attribute_t* a = ippFindAttribute(resp.get(), "printer-name", IPP_TAG_NAME);
         a != nullptr; a = ippFindNextAttribute(resp.get(), "printer-name", IPP_TAG_NAME)) {
        names.emplace_back(ippGetString(a, 0, nullptr));
    }
    // The order is by byte value, so "Zeta" comes before "alpha".
    std::sort(names.begin(), names.end());
    // Having no default queue is not an error; it gives an empty defaultQueue.
    const PrinterState def = FindDestination(http.get(), {});
    *queues = std::move(names);
    *defaultQueue = def.ok ? def.name : std::string();
    return Status::Ok();
}

}  // namespace report
