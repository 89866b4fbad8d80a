// The program version that stands in for the version resource.
#include "pl/version.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "qvtest/files.h"
#include "qvtest/temp_dir.h"
#include "testprog.h"

namespace {

TEST(ModuleVersion, RegisteredByTheProgramsBuild) {
    qvtest::TempDir tmp;
    int status = qvtest::RunTestProg({"version", tmp.Path("v")});
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(qvtest::ReadFile(tmp.Path("v")).value_or("?"), "2.3.4.5");
}

TEST(ModuleVersion, NoRegistrationGivesEmptyText) {
    // The test binary registers no version: the "no version resource" case.
    std::string text = "old";
    EXPECT_TRUE(pl::GetModuleProductVersion(text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(pl::GetModuleVersion(), "");
}

}  // namespace
