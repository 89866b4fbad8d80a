// custom/wifimodule.h - the Wi-Fi module tests of the session: the camera's
// own Wi-Fi module (item 8) and its internet Wi-Fi module, each on a worker
// thread of its own, and the judgement by the list of hotspots the camera
// scanned when it started.
//
// Who calls what, and from which thread:
//  - the test run (or the retest) calls the two starters on the session's
//    test thread and then polls the done flag every 20 ms;
//  - the two bodies run on their worker thread; the countdown they read is
//    ticked on the GUI thread by the window's timer 2, and the failed finish
//    may clear the step-running flag (m_bHaveTestFuncRun) from another thread.
//
// Invariants:
//  (1) A starter with its switch on sets the done flag to 0 before the
//      thread starts; when the thread cannot start it sets the flag back to
//      1 and leaves the verdict at -1 (the waiting item reports the failed
//      start; nothing is failed twice). With the switch off it does nothing.
//  (2) Every exit of a body sets its done flag, after its verdict. A body
//      never finishes the camera: when the camera is lost it ends and the
//      waiting item's run finishes the camera, once.
//  (3) A reading through the PC's card switches the session's RX and
//      difference checks off until the session reads its settings again, so
//      the finish reports no value that was never read.
//  (4) A hotspot other than the named one never passes a named test: names
//      are compared whole, and a value above 0 is never a reading.
//  (5) The saved TX, RX and difference values the finish reports are
//      readings only (0 or below), never a reader's "no reading" code; a
//      gateway, whose board status is not asked, is never reported missing.
//
// Results:
//   TestWifiModuleSignal     0, or 101 when a gateway's SSID cannot be read
//   TestNetWifiModuleSignal  0
//   ScanApList               true when a non-empty list was read; false with
//                            the error text set
//   TestWifiSignalByScan     true when a hotspot met the requirement; false
//                            with the kind's failure text set
#pragma once

#include <string>
#include <string_view>
#include <vector>

class CDevTestSession;

namespace custom {

// The kinds of the hotspot-list judgement.
inline constexpr char kMainWifi[] = "MainWifi";
inline constexpr char kNetWifi[] = "NetWifi";

void StartWifiModuleTestThread(CDevTestSession& s);
void StartNetWifiModuleTestThread(CDevTestSession& s);
int TestWifiModuleSignal(CDevTestSession& s);
int TestNetWifiModuleSignal(CDevTestSession& s);

// The camera's hotspot list: SSIDs (at most 255 decoded bytes each) and, in
// the same order, their "dBm" values as whole integers. The lists are
// replaced, never appended to. (The parameter is not named "signals": Qt
// defines that word, and whole-station tests include this after Qt.)
bool ScanApList(CDevTestSession& s, std::string_view kind, std::vector<std::string>& ssids,
                std::vector<int>& dbms, std::string& error);
bool TestWifiSignalByScan(CDevTestSession& s, std::string_view kind);

}  // namespace custom
