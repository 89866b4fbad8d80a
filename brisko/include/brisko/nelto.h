// brisko/nelto.h - the Nelto station's card file "production_test.ini",
// assembled per test process from "NeltoConfig.ini".
//
// The five processes (combo order) and their sections: semi_goods, image,
// wifi, finished_goods, Aging. Each section lists the file's lines as
// Parm0, Parm1, ... (at most 31 characters each; the list ends at the first
// missing key, or at a value that reads "nothing"). The device number
// ("testDevNum=") and the address number ("ip=") advance once per card and
// are kept in the section. Written with CR LF after every line and an empty
// line before every line holding "[" except the first. UI thread.
#pragma once

#include <string>
#include <vector>

#include "brisko/routerchannel.h"

namespace brisko {

inline constexpr int kNeltoProcessCount = 5;
// "半成品测试", "调焦测试", "吞吐量测试", "成品测试", "老化测试".
const char* NeltoProcessName(int process);
const char* NeltoSection(int process);

// The numbers the lines carry; the dialog keeps them between cards.
struct NeltoCounters {
    int deviceNumber = 0;
    int ipCounter = 0;
};

std::vector<std::string> BuildNeltoLines(const std::string& settingsPath, int process,
                                         NeltoCounters& counters);
void AdvanceNeltoCounter(const std::string& line, int index, const std::string& settingsPath,
                         int process, NeltoCounters& counters);
// The bytes of the file for `lines`.
std::string NeltoFileText(const std::vector<std::string>& lines);

// Writes the master file, and the card's file when the card is prepared;
// false (with a red line) when a file cannot be written, or when no process
// is chosen or its section gives no line (then no file is touched).
bool BuildNeltoConfig(const std::string& masterPath, const std::string& cardPath, bool prepared,
                      const std::string& settingsPath, int process, NeltoCounters& counters,
                      const LogSink& log);

}  // namespace brisko
