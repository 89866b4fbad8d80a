// production/uploadflight.h - the serials whose kept request is on its way
// to the factory server, so that a retry pass never sends a request while
// a session's first send of it is under way, and no window waits for
// another's round trip (the upload-store lock is never held over a send).
//
// Every function here must be called with UploadStoreLock() held: the set
// lives beside the store and shares its lock. A serial may be marked more
// than once (two windows with one serial); it is in flight until each mark
// is cleared.
//
// The step hooks are for tests only: a test program installs one to stop or
// kill itself at a named moment of an upload; the product never sets one
// and reads no environment for it.
#pragma once

#include <string>

void MarkUploadInFlight(const std::string& serial);
void ClearUploadInFlight(const std::string& serial);
bool IsUploadInFlight(const std::string& serial);

enum class UploadStep {
    RecordCommitted,   // data row and kept request are on disk; nothing sent yet
    ReplyArrived,      // the server answered; the removal is not yet committed
    RemovalCommitted,  // an accepted request's kept row is gone for good
};

namespace production::test {
using UploadStepHook = void (*)(UploadStep step, const std::string& serial);
// nullptr: no hook. Install before uploads start.
void SetUploadStepHook(UploadStepHook hook);
}  // namespace production::test

// Calls the installed hook, if any.
void RunUploadStepHook(UploadStep step, const std::string& serial);
