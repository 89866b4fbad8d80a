// One row of a run's step table, as the step runner (testrun.cpp) takes it.
//
// The preview windows' run and the main window's run are the same runner
// over two tables (testrun.cpp, testrun_mainwindow.cpp). A row names its
// switch, its label, when it checks the camera link, its verdict flag and
// which body runs it: the body installed under `body` (SetStepBody; tests
// replace them), else the row's own function, else none - an enabled row
// with a label and no body fails its item with "<label> 测试项未实现".
#pragma once

#include "session/devtestsession.h"

enum class StepLink {
    None,    // the row never looks at the link
    Before,  // a lost link ends the run before the row runs
    After,   // the row waits (dialogs, step threads): a lost link ends the run after it
};

struct StepRow {
    int number;         // the step's number in its table
    const char* label;  // nullptr: no item of its own
    StepLink link;
    bool (*enabled)(const CDevTestSession&);
    CDevTestSession::Flag CDevTestSession::*verdict;  // nullptr: none
    // The installed body that runs the row (0: the row's number).
    int body = 0;
    // The row's own body when none is installed under `body`.
    StepEnd (*own)(CDevTestSession&) = nullptr;
    // The start text: shown with a leading "\r\n" and a closing ":", logged
    // bare (the main window's rows; nullptr: none).
    const char* start = nullptr;
};
