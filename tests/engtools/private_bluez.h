// One private D-Bus daemon and python3-dbusmock's BlueZ template for a
// whole test binary (a GoogleTest environment): every sd-bus connection of
// the binary goes to that daemon through DBUS_SYSTEM_BUS_ADDRESS.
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

extern char** environ;

namespace engtest {

inline pid_t Spawn(const std::vector<std::string>& args, int stdoutFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// One bus daemon and one BlueZ mock for the whole binary.
class PrivateBluez : public ::testing::Environment {
  public:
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
        daemon_ = Spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"},
                        pipeFds[1]);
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
        // Every sd-bus connection of the backend goes to this daemon.
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        const char* python = std::getenv("QV_DBUSMOCK_PYTHON");
        // The mock's call log is not needed on the test's output.
        int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        mock_ = Spawn({python != nullptr ? python : "/usr/bin/python3", "-m", "dbusmock",
                       "--template", "bluez5", "--system"},
                      quiet);
        ::close(quiet);
        for (int i = 0; i < 200 && !BluezUp(); ++i) {
            ::usleep(50 * 1000);
        }
        if (!BluezUp()) {
            Error() = "the dbusmock BlueZ template did not come up";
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
    static bool BluezUp() {
        sd_bus* bus = nullptr;
        if (pcdev::OpenStationBus(&bus) < 0) {
            return false;
        }
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int has = 0;
        if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s",
                               "org.bluez") >= 0) {
            sd_bus_message_read(reply, "b", &has);
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        pcdev::CloseBus(bus);
        return has != 0;
    }
    pid_t daemon_ = -1;
    pid_t mock_ = -1;
};

}  // namespace engtest
