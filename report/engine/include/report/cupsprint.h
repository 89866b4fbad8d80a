// report/cupsprint.h - handing a label's PDF to CUPS.
//
// The destination is the template's printer queue, else the default
// destination. One PDF document per job, with the copies,
// print-scaling=none and the label's size as media; the job is named after
// the template file. The job is then followed for a short bounded time.
//
// Results:
//  - kOk: the job completed, or is still pending when the bound passes
//    (printer offline: CUPS retries). In the pending case `note` carries
//    the printer's state message, so the missing label leaves a trace.
//  - kPrint: no destination, a queue that is stopped or not accepting jobs
//    (with its state reasons), a job refused, stopped, aborted or
//    cancelled (with the job's state message), a queue that stops while
//    the job waits (a failed backend, a pause; the job is then cancelled),
//    or a scheduler that does not answer in time.
// Every wait on the scheduler is bounded by `requestTimeoutMs` per request
// and `followMs` overall, so a dead scheduler never holds the caller's
// label lock for ever. SIGPIPE is blocked on the calling thread while the
// scheduler is spoken to (a pending one is consumed), so it never reaches
// the station. Callable from any thread; calls share nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/status.h"

namespace report {

struct CupsJob {
    std::string printer;  // UTF-8 queue name; "" or "Default" = the default destination
    std::string title;    // UTF-8 job name
    int copies = 1;
    double widthMm = 0, heightMm = 0;
    int followMs = 10000;
    int pollMs = 200;
    int requestTimeoutMs = 5000;
};

struct CupsResult {
    Status status;
    int jobId = 0;
    bool pending = false;  // kOk, but the job had not completed at the bound
    std::string note;      // CP936: the printer's state message when pending
};

CupsResult SubmitPdf(std::string_view pdf, const CupsJob& job);

// The scheduler's queues (UTF-8 names, sorted) and its default queue, for
// the designer's printer choice. kPrint when the scheduler cannot be asked
// within `timeoutMs`.
Status ListQueues(std::vector<std::string>* queues, std::string* defaultQueue,
                  int timeoutMs = 5000);

}  // namespace report
