// common/logfile.h - the station's daily log files.
//
// Every step of the station leaves its trail here: camera and server
// requests, status texts, verdicts, errors. Any thread may call any writer at
// any time, also while holding any other lock of the system.
//
// Three logs, one file "%Y-%m-%d.log" per local day each:
//  - main log: folder [StationPaths] LogDir of Quorvex.ini in the program
//    folder (default "<program folder>\Pelmora_log"; a relative value is
//    taken below the program folder). Start-up code and tests may set the
//    folder directly with SetLogDir.
//  - collect log: the "Collect" folder inside the main folder.
//  - 4G log: ".\Pelmora_4Glog" below the process's current folder.
//
// Promises:
//  (1) One call writes one line: the stamp "[%Y-%m-%d %H:%M:%S] " (22
//      characters, from the replaceable clock; none for WriteCollectLog), the
//      row's pieces (" = " between name and value), then CR LF. Every "\n" of
//      a text is written as "\r\n", as a text-mode write does (so an embedded
//      "\r\n" becomes "\r\r\n", as on the stations).
//  (2) The line is composed in memory and appended with one write(2) under
//      one process-wide lock held from open to close, so lines of different
//      threads never mix; the file is closed again before the call returns.
//  (3) A missing log folder is created one level deep (not its parents).
//      When the folder or file cannot be used, the line is dropped silently
//      and the call returns normally; a collect line is dropped while the
//      main folder does not exist.
//  (4) The writers take no other lock and wait for nothing while holding
//      theirs. The LogDir setting is read once, before the lock is first
//      taken (the profile functions are never called under it).
// Texts are CP936 and written as the bytes they are. Integers are decimal;
// the unsigned writer prints the 32-bit value unsigned (4294967295).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Folders and paths (CP936). The path builders create the folder when
// missing and return "" when it cannot be used.
void SetLogDir(std::string_view folder);
std::string GetLogDir();
std::string GetLogFilePath();
std::string Get4GLogFilePath();
std::string GetCollectLogFilePath();
std::string LogTimestamp();

void WriteLog(std::string_view text);
void WriteLogText(const char* text);
void WriteLogInt(int32_t value);
void WriteLogPairText(const char* name, const char* text);
void WriteLogPair(const char* name, std::string_view text);
void WriteLogPairStrText(std::string_view name, const char* text);
void WriteLogPairStr(std::string_view name, std::string_view text);
void WriteLogPairInt(const char* name, int32_t value);
void WriteSessionLogInt(const char* name, uint32_t value);
void WriteChannelLog(int index, const char* text);
void WriteSessionLog(int index, std::string_view text);
void WriteChannelLogInt(int index, int32_t value);
void Write4GLog(const char* text);
void Write4GLogStr(std::string_view text);
void WriteCollectLog(std::string_view text);

namespace qvcommon::test {
// Forgets the main folder, so the next line reads the setting again.
void ForgetLogDir();
}  // namespace qvcommon::test
