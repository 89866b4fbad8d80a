// startup/recorddialogs.h - the real record dialogs behind the operator
// panel's three record-window openers (window/recordwindows.h): the
// test-record query and export, the identity-ownership export and the
// identity-ownership query, each run modally over the owner on the GUI
// thread. CQuorvexApp::InitInstance installs them before the main window
// exists; the object lives as long as the process.
#pragma once

#include "window/recordwindows.h"

IRecordWindows& RecordDialogOpeners();
