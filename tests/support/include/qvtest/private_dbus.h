// One private D-Bus daemon and one python3-dbusmock template for a whole
// test binary (a GoogleTest environment): every sd-bus connection of the
// binary goes to that daemon through DBUS_SYSTEM_BUS_ADDRESS. The mock's
// Python comes from QV_DBUSMOCK_PYTHON (else /usr/bin/python3).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pcdev/sdbusconn.h"
#include "qvtest/programs.h"

namespace qvtest {

// The daemon and the mock of `templateName`, up once `busName` has an owner.
class PrivateDbusMock : public ::testing::Environment {
  public:
    PrivateDbusMock(std::string templateName, std::string busName)
        : template_(std::move(templateName)), busName_(std::move(busName)) {}
    // Why the mock is not there ("" when it is).
    static std::string& Error() {
        static std::string error;
        return error;
    }
    void SetUp() override {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            Error() = "no pipe";
            return;
        }
        daemon_ = SpawnWithStdout(
            {"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}, pipeFds[1]);
        ::close(pipeFds[1]);
        std::string address;
        char c;
        while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') {
            address += c;
        }
        ::close(pipeFds[0]);
        if (daemon_ < 0 || address.empty()) {
            Error() = "dbus-daemon did not start";
            return;
        }
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        const char* python = std::getenv("QV_DBUSMOCK_PYTHON");
        // The mock's call log is not needed on the test's output.
        int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        mock_ = SpawnWithStdout({python != nullptr ? python : "/usr/bin/python3", "-m", "dbusmock",
                                 "--template", template_, "--system"},
                                quiet);
        ::close(quiet);
        for (int i = 0; i < 200 && !ServiceUp(); ++i) {
            ::usleep(50 * 1000);
        }
        if (!ServiceUp()) {
            Error() = "the dbusmock template " + template_ + " did not come up";
        }
    }
    void TearDown() override {
        for (pid_t pid : {mock_, daemon_}) {
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }

  private:
    bool ServiceUp() const {
        sd_bus* bus = nullptr;
        if (pcdev::OpenStationBus(&bus) < 0) {
            return false;
        }
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int has = 0;
        if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s",
                               busName_.c_str()) >= 0) {
            sd_bus_message_read(reply, "b", &has);
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        pcdev::CloseBus(bus);
        return has != 0;
    }
    std::string template_;
    std::string busName_;
    pid_t daemon_ = -1;
    pid_t mock_ = -1;
};

}  // namespace qvtest
