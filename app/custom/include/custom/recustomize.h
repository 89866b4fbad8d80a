// custom/recustomize.h - customisation operations that no step of the test
// run calls: the whole customisation again, the router of the wireless
// production test, and a small text helper.
//
// RecustomizeAll: the OEM document (when anything of it is configured), then
// each switched-on one of the
// capability set, battery display and record stream, each outcome shown and
// each failure in the failed list. true when every one that ran passed.
//
// SetupRouterWirelessTest: prepares the station's router from section
// [MatchCode] of the settings file at `settingsPath` (IpcRoute "host" or
// "host:port"): the link check, the operator's confirmation when the Wi-Fi
// connection is to be saved, the router's test switch, then its DHCP range.
// 1 the router took the test switch (also when its DHCP document could not
// be read or written); 0 otherwise, each reason in a message box. The
// router's account comes from the secrets RouterUser and RouterPassword and
// is never logged. A router document that was not read whole and parsed is
// never written.
//
// LastFieldAfterBar: the text after the last "|" (the whole text when it
// has none, or when its only "|" is the first character).
#pragma once

#include <string>

class CDevTestSession;

namespace custom {

bool RecustomizeAll(CDevTestSession& s);
int SetupRouterWirelessTest(CDevTestSession& s, const std::string& settingsPath);
std::string LastFieldAfterBar(const std::string& text);

}  // namespace custom
