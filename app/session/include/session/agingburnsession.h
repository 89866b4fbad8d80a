// session/agingburnsession.h - the identity burn after aging
// (production/burnflow.h) and its operations, run on a real session.
//
// The flow's host is the session's window: the device manager's aging-burn
// lock, the SN dialog and the tip box of the operator prompts
// (session/prompts.h; the box waits until no window is full screen), the
// overlay result line of the window's cell and the link flag the
// connection thread clears (m_bTestRunning). What LoadServerSettings kept
// for the session is used; a session that never loaded it runs with
// [BaseSet] at its defaults of zero.
//
// After a run the session holds the burned identity (m_BurnedIdentity), the
// scanned SN as its camera SN (after a good re-check) and the two error
// codes (m_nServerCheckCode, m_nServerCheckCode2); the flow's other marks
// are kept per session for the finish to read.
#pragma once

#include <string>

#include "production/burnflow.h"

class CDevTestSession;
struct UploadFields;

// The scanned SN, or "" on every stop (the provider's body).
std::string SessionBurnAndVerifyAfterAging(CDevTestSession& s);
// The marks of the session's last run (all zero before one).
AgingBurnState SessionAgingBurnState(const CDevTestSession& s);
// The last run's SN-written, SN-used and device-burned marks into `upload`,
// where the finished result of an older device reports them.
void FillBurnUploadMarks(const CDevTestSession& s, UploadFields& upload);
