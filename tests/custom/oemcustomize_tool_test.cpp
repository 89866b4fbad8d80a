// The oemcustomize program against the simulator on loopback: its exit
// code follows the step's result, so a script sees a failed customisation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "custom_fixture.h"
#include "qvtest/programs.h"
#include "qvtest/refused_port.h"

namespace {

class OemCustomizeTool : public customtest::CustomTest {
  protected:
    qvtest::ProgramResult Run(const std::string& port) {
        ::setenv("OEMCUSTOMIZE_PASSWORD", "", 1);
        return qvtest::RunProgram({QV_OEMCUSTOMIZE_PATH, "--ini", IniPath(), "127.0.0.1", port});
    }
};

TEST_F(OemCustomizeTool, ExitCodeFollowsTheResult) {
    const struct {
        const char* name;
        const char* ini;  // [NewParam] line, "" for none
        bool camera;      // false: a port nothing listens on
        const char* result;
        int status;
    } cases[] = {
        {"written", "installType=1", true, "result: 0\n", 0},
        {"nothing configured", "", true, "result: 1\n", 0},
        {"camera not there", "installType=1", false, "result: 2\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteIni({"[NewParam]", c.ini});
        const std::string port =
            c.camera ? camera_.PortText() : std::to_string(qvtest::RefusedPort());
        const qvtest::ProgramResult r = Run(port);
        EXPECT_NE(r.out.find(c.result), std::string::npos) << r.out << r.err;
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
    }
}

// The password file: its first line is the password; a file that cannot be
// read, or whose first line runs on past any password, stops the program
// before any request.
TEST_F(OemCustomizeTool, PasswordFileMustBeReadable) {
    WriteIni({"[NewParam]", "installType=1"});
    const std::string good = Work("camera.password");
    const std::string runaway = Work("runaway.password");
    {
        std::FILE* f = std::fopen(good.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("\r\nsecond line\n", f);
        std::fclose(f);
        f = std::fopen(runaway.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(std::string(64 * 1024, 'p').c_str(), f);
        std::fclose(f);
    }
    const struct {
        const char* name;
        std::string file;
        int status;
    } cases[] = {
        {"first line", good, 0},
        {"a folder", Work(), 2},
        {"no line end in 64 KiB", runaway, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera_.Log().Clear();
        const qvtest::ProgramResult r =
            qvtest::RunProgram({QV_OEMCUSTOMIZE_PATH, "--ini", IniPath(), "--password-file", c.file,
                                "127.0.0.1", camera_.PortText()});
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        if (c.status == 2) {
            EXPECT_NE(r.err.find("cannot read the password file"), std::string::npos) << r.err;
            EXPECT_TRUE(Requests().empty());
        } else {
            EXPECT_NE(r.out.find("result: 0\n"), std::string::npos) << r.out << r.err;
        }
    }
}

// Arguments the program cannot trust stop it before any request: a port
// past 65535 (the session reads it modulo 65536, so the camera's port plus
// 65536 reached the camera) or no number, and an option whose value was
// left out ("--user --capabilities" ran the OEM step as that user).
TEST_F(OemCustomizeTool, BadPortOrMissingValueIsAUsageError) {
    WriteIni({"[NewParam]", "installType=1"});
    ::setenv("OEMCUSTOMIZE_PASSWORD", "", 1);
    const std::string port = camera_.PortText();
    const std::string wrapped = std::to_string(std::stoi(port) + 65536);
    const std::vector<std::vector<std::string>> cases = {
        {"--ini", IniPath(), "127.0.0.1", wrapped},
        {"--ini", IniPath(), "127.0.0.1", port + "x"},
        {"--ini", IniPath(), "127.0.0.1", "0"},
        {"--user", "--capabilities", "--ini", IniPath(), "127.0.0.1", port},
        {"--ini", IniPath(), "--password-file", "--user", "admin", "127.0.0.1", port},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0] + " " + c[1] + " " + c[2] + " " + c[3]);
        camera_.Log().Clear();
        std::vector<std::string> argv = {QV_OEMCUSTOMIZE_PATH};
        argv.insert(argv.end(), c.begin(), c.end());
        const qvtest::ProgramResult r = qvtest::RunProgram(argv);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
        EXPECT_TRUE(Requests().empty());
    }
}

}  // namespace
