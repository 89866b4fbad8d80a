// qvtest/program_folder.h: a test's own program folder, as the station
// program sees its folder: the current directory (the stores open bare file
// names) and the folder of the program file.
#pragma once

#include <string>

namespace qvtest {

// Creates `folder`, makes it the current directory and names the program
// folder/Quorvex; the previous current directory goes to *oldCwd, for the
// fixture's TearDown to go back. Reports fatal failures: call it under
// ASSERT_NO_FATAL_FAILURE.
void EnterProgramFolder(const std::string& folder, std::string* oldCwd);

}  // namespace qvtest
