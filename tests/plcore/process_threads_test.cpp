// The instance beacon's serving thread and Launch's reaping thread hand
// results back to the caller's thread; these tests also run under TSan.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "pl/path.h"
#include "pl/process.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"

namespace {

TEST(InstanceBeacon, SameUserKnockRunsCallback) {
    std::mutex m;
    std::condition_variable cv;
    int knocks = 0;
    pl::InstanceBeacon beacon;
    ASSERT_TRUE(beacon.Start([&] {
        std::lock_guard<std::mutex> lock(m);
        ++knocks;
        cv.notify_all();
    }));
    EXPECT_TRUE(pl::InstanceBeacon::Knock(::getpid(), pl::GetExeFileName()));
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(knocks, 1);
    }
    // A beacon that is not there is not heard.
    EXPECT_FALSE(pl::InstanceBeacon::Knock(::getpid(), "no-such-program"));
    beacon.Stop();
    EXPECT_FALSE(pl::InstanceBeacon::Knock(::getpid(), pl::GetExeFileName()));
}

TEST(Launch, ArgumentsArriveWholeInTheWorkingFolder) {
    qvtest::TempDir tmp;
    std::string out = tmp.Path("argv.txt");
    struct Case {
        const char* name;
        std::string exe;
    };
    const Case cases[] = {
        {"bare name from the program folder", "plcore_testprog"},
        {"windows name resolves to the file without .exe", "plcore_testprog.exe"},
        {"full path with backslashes", pl::GetModuleDir() + "\\plcore_testprog"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<int> exited;
        pid_t pid = pl::Launch(c.exe, {"argv", out, "a b", "\xD6\xD0\xCE\xC4", "", "$(id);|"},
                               tmp.path(), [&exited](int status) { exited.set_value(status); });
        ASSERT_GT(pid, 0);
        int status = exited.get_future().get();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // Working folder, then each argument on its own line; the GBK
        // argument arrives in UTF-8.
        EXPECT_EQ(qvtest::ReadFile(out).value_or(""),
                  tmp.path() + "\na b\n\xE4\xB8\xAD\xE6\x96\x87\n\n$(id);|\n");
    }
}

}  // namespace
