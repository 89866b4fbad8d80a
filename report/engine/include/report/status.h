// report/status.h - the results of the label engine.
//
// Every public function of the engine returns a Status: an integer code and
// the cause as an engineer reads it in the station's log or in the
// designer. The codes are those that PrintReport hands back to the station,
// so a failure keeps its meaning from the deepest step to the caller.
// No exception leaves the engine: functions that use throwing code catch
// at their border and return kInternal.
#pragma once

#include <string>
#include <utility>

namespace report {

enum Result : int {
    kOk = 0,
    kMissing = 1,   // the template file does not exist
    kInvalid = 2,   // the file cannot be read or is not a valid template
    kPrepare = 3,   // expression error, a code that cannot be encoded, a missing image
    kPrint = 4,     // no printer, printer stopped or rejecting, job refused or lost
    kInternal = 5,  // anything else (out of memory, a library failing)
};

struct Status {
    int code = kOk;
    std::string text;  // CP936; empty for kOk

    bool ok() const { return code == kOk; }
    static Status Ok() { return {}; }
    static Status Fail(int code, std::string text) { return Status{code, std::move(text)}; }
};

}  // namespace report
