// session/uploadsession.h - the finished-product result upload, the camera's
// production record, the MES client, the burn settings, the notices and the
// failed-upload retry of qvproduction, run on a real session.
//
// Each operation builds a SessionProduction whose `upload` holds the
// session's item switches and verdict flags, advanced OEM values, MES check
// options and camera address as they are when it is called; the operations
// only read them. What LoadServerSettings reads (customer ID, [BaseSet])
// stays with the session for its later operations.
//
// The failed-upload retry loop runs on the thread that calls it until
// StopSessionRetry clears its running flag (within a second during a
// pause); nothing in the test flow starts it.
#pragma once

#include <string>

#include "production/uploadfields.h"

class CDevTestSession;
class SessionProduction;

// The session's values the upload operations read, into `upload`.
void FillUploadFields(CDevTestSession& s, UploadFields& upload);
// The customer number LoadServerSettings kept for the session (0 before).
int SessionCustomerId(const CDevTestSession& s);

// Clears the running flag of the session's retry loop; false when none runs.
bool StopSessionRetry(CDevTestSession& s);
// True while the session's retry loop runs.
bool SessionRetryRunning(CDevTestSession& s);

// The production provider's bodies (session/productionprovider.h).
int SessionUploadFinishedTestResult(CDevTestSession& s, const std::string& serial, bool passed);
bool SessionMesSaveNextStation(CDevTestSession& s, const std::string& sn,
                               const std::string& station, std::string& reason);
