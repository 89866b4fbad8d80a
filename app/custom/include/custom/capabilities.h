// custom/capabilities.h - the camera's capability set: the edition check
// before the test run, the customisation of "/oem/capabilities" with its
// verification through "/netsdk/system/capabilities", the refresh of the
// flags the label's extended ID reads, and the capability part of a record.
//
// Called on the session's test thread; the session is the only way out
// (its requests, status line and output sink). Replies are read whole; a
// document that was not read whole and parsed is never written back.
//
// Results:
//   CheckCapabilities     0 passed or nothing to check; 1 ownership
//                         mismatch; 2 one-key call or two-colour LED
//                         mismatch, or a reply that is no JSON; 3 the
//                         request failed.
//   SetCapabilitiesParam  0 written and in effect; 1 nothing to customise or
//                         an invalid model name (no request); 2 the read
//                         failed; 3 its reply is no JSON; 5 the camera lacks
//                         a capability to be set; -1 the write failed or was
//                         refused; -2 written but not (all) in effect.
//   RefreshCapabilityFlags 1 refreshed or not supported (404); 0 otherwise.
#pragma once

#include <string>

class CDevTestSession;

namespace custom {

void LoadCapabilityCheckSettings(CDevTestSession& s);
int CheckCapabilities(CDevTestSession& s, std::string& message);
int SetCapabilitiesParam(CDevTestSession& s);
bool IsCapabilitiesSetSuc(CDevTestSession& s);
bool RefreshCapabilityFlags(CDevTestSession& s);
// Adds the "Capabilities" object of the switched-on checks to a JSON record
// text; the text grows as needed.
void RecordCapabilities(CDevTestSession& s, std::string& record);

}  // namespace custom
