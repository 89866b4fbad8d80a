// settings/windowsignals.h - the signals that windows leave in Quorvex.ini.
//
// [IPCChecParam] nClickParam: the settings window writes "1" when it closes
// (OK or Cancel); each of the four connection threads looks at it at the top
// of every pass, and the one that finds "1" writes "0" and restarts its state
// machine. TakeSettingsSignal does that look and reset as one locked
// read-modify-write, so of threads that look at once exactly one gets true.
// A stored 2 is read (the settings window's OK honours it through
// ReadSettingsSignal) but nothing here writes it.
//
// [NewParam] deviceSonType: the main window writes "0" when it closes, so the
// next start reads sub-type 0 until a model file is imported again.
//
// Writers return false when the file cannot be written (logged with section
// and key). Callable from any thread.
#pragma once

namespace cfg {

bool SignalSettingsClosed();
// True for exactly one caller per stored "1", which is then "0" in the file;
// false when the key holds anything else or the reset cannot be written (no
// thread restarts on a signal it could not clear).
bool TakeSettingsSignal();
int ReadSettingsSignal();

bool ResetDeviceSonType();

}  // namespace cfg
