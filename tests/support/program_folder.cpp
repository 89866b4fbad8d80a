/*
 * Creates the folder, saves the old current directory before chdir replaces it, then sets the
 * module name; a failed step skips the later ones.
 */
#include "qvtest/program_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "pl/path.h"

namespace qvtest {

void EnterProgramFolder(const std::string& folder, std::string* oldCwd) {
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    char cwd[PATH_MAX] = {};
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    *oldCwd = cwd;
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    pl::test::SetModuleFileName(folder + "/Quorvex");
}

}  // namespace qvtest
