// report/printlabel.h - one label print from a template file: what
// PrintReport does, as a plain function the tests call in-process.
//
// Steps: a fresh document per call; a missing file gives kMissing and
// nothing is printed; SN and Model are set to the quoted form of the
// caller's texts (a declared variable keeps its place, an undeclared one is
// added); the label is prepared, rendered to PDF and submitted to CUPS, or,
// with `renderDir`, written there as "<n>-<template>.pdf" and a PNG per
// page ("<n>-<template>.png", then "<n>-<template>-2.png" ...) with the
// first free n.
//
// The outcome lists the log lines the caller writes: the failure's cause
// for every non-zero result, a line naming a template script that was not
// run, and the printer's state message when the job was still pending.
// Callable from any thread; calls share nothing but the render lock and the
// font cache of report/render.h.
#pragma once

#include <string>
#include <vector>

#include "report/status.h"

namespace report {

struct PrintRequest {
    std::string sn;            // UTF-8
    std::string model;         // UTF-8
    std::string templatePath;  // native (UTF-8) path
    std::string renderDir;     // native path; empty = print through CUPS
    int followMs = 10000;      // CUPS job follow bound
};

struct PrintOutcome {
    Status status;
    std::vector<std::string> notes;  // CP936 lines for the station's log (besides a failure)
    std::vector<std::string> files;  // what the render hook wrote (native paths)
};

PrintOutcome PrintLabel(const PrintRequest& request);

}  // namespace report
