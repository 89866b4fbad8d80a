// legacy/processrunning.h - IsProcessRunning, the flow's check for a running
// program by its executable file name. Nothing in the program calls it.
//
// True when a process runs from an executable with that file name, compared
// without regard to case: each process's /proc/<pid>/exe, else the first
// word of its command line. When the process list cannot be read, prints
// "不能创建进程快照句柄!\n" to standard output and returns false. Any thread.
#pragma once

#include <string_view>

// `procRoot`: the process list's folder (tests give another).
bool IsProcessRunning(std::string_view executableName, const char* procRoot = "/proc");
