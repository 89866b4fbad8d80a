// session/finishlists.h - the texts a finish builds from a session's
// switches and verdicts: the signal texts, the passed and failed lists of
// the failed finish, the passed list of the passed finish, the ID record
// line and the serial-number form.
//
// Pure functions of the fields they read; called on the session's test (or
// retest) thread, and by tests with a session whose fields they set.
//
// Every list entry is its label with a leading CR LF; labels keep their
// trailing blanks ("S8-WIFI模块  ", "S39-上网WIFI模块 "). The two finishes
// label some items differently ("34-红外灯" failed, "S34-红外灯" passed).
// A verdict of -1 (not run) counts as failed in the failed finish's lists
// and is never listed by the passed finish.
#pragma once

#include <string>

class CDevTestSession;

// "信号强度值:TX[ %d ] RX[ %d ] dBm" with the parts the finish's rules
// allow (`passedFinish` chooses the passed finish's rules).
std::string FinishSignalText(const CDevTestSession& s, bool passedFinish);
// "信号差值:%d dBm (TX:%d RX:%d)", or "" when the difference check is off.
std::string FinishDiffText(const CDevTestSession& s);

// The details behind a Wi-Fi module entry labelled `label` (with its CR
// LF): of a passed entry (`passedEntry`) or a failed one, by the passed
// finish's rules (`passedFinish`) or the failed finish's. The main window's
// finish lists its own items with the same details.
std::string FinishWifiDetail(const CDevTestSession& s, const std::string& label, bool passedEntry,
                             bool passedFinish);

// The failed finish's two lists. `wiredBeginMac` is [IPCChecParam]
// wiredbeginmac as read at the finish.
void BuildFailedFinishLists(const CDevTestSession& s, const std::string& wiredBeginMac,
                            std::string& passed, std::string& failed);
// The passed finish's list.
std::string BuildPassedFinishList(const CDevTestSession& s, const std::string& wiredBeginMac);

// The failed entry of a server-check code (without CR LF); `first` is
// m_nServerCheckCode, otherwise m_nServerCheckCode2, which has entries only
// for 10 to 15 and 21 ("" for the others).
std::string ServerCheckFailedEntry(int code, bool first);

// "model\tID\tshort ID\ttime" (no line end); a TAB, CR or LF inside a field
// becomes a blank, so a field never shifts the columns or adds a line.
std::string MakeIdRecordLine(const std::string& model, const std::string& deviceId,
                             const std::string& shortId, const std::string& time);

// The record server's form: "UID=" ID "&sn=" serial, then "&mac=" and
// "&w_mac=" for MACs that are not empty; every value percent-encoded, so no
// value can add a key or end another.
std::string MakeSnMacForm(const std::string& deviceId, const std::string& wiredMac,
                          const std::string& wirelessMac, const std::string& serial);
