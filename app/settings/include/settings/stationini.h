// settings/stationini.h - Quorvex.ini read and written through the key table.
//
// Every reader calls these at the moment it needs a value; nothing is kept
// in memory here. Each call goes to the profile engine (pl/profile.h), whose
// stat-keyed cache makes a read one stat(2) and a lookup, and whose writes
// replace the file atomically under the process-wide INI lock. Callable from
// any thread.
//
// Reads (the reader names itself; the key table gives its form and default):
//  - ReadText: the stored text (one pair of quotes removed) cut to the
//    reader's buffer (255 bytes for the usual 256, never splitting a GBK
//    character), or the reader's default when the key is missing.
//  - ReadInt: the leading decimal number of the stored text; the reader's
//    default when the key is missing; 0 when the text is not a number.
//  - IsOn: the switch test of the reader's form: "true" without regard to
//    case (TrueFalse), exactly "true" (TrueExact), exactly "1" (OneZero),
//    == 1 (Int), != 0 (IntNonZero).
// A missing file reads as all defaults.
//
// Writes put the canonical form of the key: WriteSwitch "true"/"false" for
// t/f keys and "1"/"0" for digit and integer keys, WriteInt the decimal
// number, WriteText the text. They return false when the file cannot be
// written (folder missing, disk full, path below a regular file) or the text
// holds CR, LF or NUL; such a failure also writes one log line naming the
// section and key, never the value. A key already in the file keeps its
// spelling ("bOemInFraRed" stays so).
//
// Misuse is a programming error, logged with the key and answered with a
// failure (empty text, 0, false): a reader the key names no default for, an
// index on a key without one (or none on an indexed key), a generic read or
// write of a secret (settings/camerapassword.h handles the camera password),
// a write in another form than the key's.
#pragma once

#include <string>
#include <string_view>

#include "settings/stationkeys.h"

namespace cfg {

// --- files and folders below the program folder (CP936, "\" separators) -------------------
std::string ProgramFolder();    // GetModuleDir(), or the folder a test set
std::string StationIniPath();   // "<program folder>\Quorvex.ini"
std::string ModelConfDir();     // "<program folder>\conf", the model files
std::string IdBelongDir();      // "<program folder>\IDBelong", the ownership files
std::string CloudMesIniPath();  // "<program folder>\cloud_mes.ini"

// --- reads -----------------------------------------------------------------------------------
std::string ReadText(const Key& key, Reader reader);
int ReadInt(const Key& key, Reader reader);
bool IsOn(const Key& key, Reader reader);
// Keys formed with an index ("lable%d" with 2 is "lable2").
std::string ReadText(const Key& key, int index, Reader reader);
int ReadInt(const Key& key, int index, Reader reader);
std::string KeyName(const Key& key, int index);

// The switch test of a form on a stored text (Int forms parse it first).
bool SwitchTest(Form form, std::string_view text);

// --- writes ----------------------------------------------------------------------------------
bool WriteText(const Key& key, std::string_view value);
bool WriteText(const Key& key, int index, std::string_view value);
bool WriteInt(const Key& key, int value);
bool WriteSwitch(const Key& key, bool on);
// The text as it stands, whatever form the key is written in: for the
// entries the station stores as typed (a signal standard "-5x" in a number
// key, a reminder count) and for texts copied from a model file. Any key but
// a secret; the same refusals and failure line as the other writers.
bool WriteVerbatim(const Key& key, std::string_view text);

// --- log -------------------------------------------------------------------------------------
// Where this layer's failure lines go. The program installs the day's main
// log at start-up (WriteLog); until then, or with nullptr, lines go to
// stderr. Lines never hold a value of the file.
using LogSink = void (*)(std::string_view line);
void SetLogSink(LogSink sink);

namespace test {
// Every path of this layer lies below `folder` (CP936) from now on; an empty
// text returns to the program folder. Call before other threads use the layer.
void SetProgramFolder(std::string_view folder);
}  // namespace test

}  // namespace cfg
