// common/telnetclient.h - CTelnetClient, a telnet session to a camera's
// shell: root login, the device-ID read, and the serial-number file
// (sn.conf) read and write.
//
// One object per connection, used by one thread. No step of the test runs
// it today (the picture test from the storage card that would is not run);
// it is kept whole for that step and for the line's repair benches.
//
// Root passwords are the secrets TelnetRootPassword1, 2 and 3 (pl/secrets.h,
// 8 characters each in the cameras' shipped configuration), read at each
// call and never logged; a missing entry gives -1 and one log line naming
// it. Every wait is bounded by its limit on the clock's tick count (the
// limits are injectable so tests wait a fraction of a second); socket waits
// run in real time (poll), so under a manual clock the driver must advance
// it. In test binaries (common/netnsguard.h) a connect to an address outside
// 127.0.0.0/8 is refused unless the thread is in a test namespace.
//
// Results:
//   Login         -1 not connected (or no first password); 0 the prompt
//                 came; 1 the login limit passed without it
//   ReadDeviceId  -1 not connected, no password, or the connection was
//                 lost; 1 the ID was read (it may be empty: see
//                 common/telnetdialog.h); 4 time-out at the password step,
//                 2 time-out elsewhere
//   ReadSnConf    the length of the serial number read (0: none in time)
//   WriteSnConf   0 the shell's prompt came back; -1 the serial number was
//                 refused (nothing sent), not connected, lost, or time-out
//   Receive       the byte count; 0 when the wait ended without data; -1
//                 when the peer closed or the socket failed (it is closed).
//                 A close found after some data still returns the data;
//                 the client is then no longer connected and the next
//                 receive gives -1.
#pragma once

#include <cstddef>
#include <string>

#include "common/telnetdialog.h"
#include "pl/win.h"

struct TelnetLimits {
    pl::DWORD connectMs = 3000;
    pl::DWORD receiveWaitMs = 3000;  // one Receive's wait for data
    pl::DWORD roundPauseMs = 100;    // between read rounds of one Receive
    pl::DWORD loginMs = 1000;
    pl::DWORD readIdWaitMs = 200;  // ReadDeviceId's wait per receive
    pl::DWORD readIdMs = 100000;
    pl::DWORD readSnConfMs = 10000;
    pl::DWORD writeSnConfMs = 100000;
};

class CTelnetClient {
  public:
    CTelnetClient(const char* address, int port, const TelnetLimits& limits = {});
    ~CTelnetClient();
    CTelnetClient(const CTelnetClient&) = delete;
    CTelnetClient& operator=(const CTelnetClient&) = delete;

    bool IsConnected() const { return m_bConnected; }

    int Receive(char* buffer, size_t capacity);
    int Send(const char* bytes, size_t count);

    int Login();
    int ReadSnConf(std::string& serial);
    int ReadDeviceId(std::string& deviceId);
    int WriteSnConf(const char* serial);
    void Close();

  private:
    enum class DriveEnd { Done, TimedOut, Lost };
    DriveEnd Drive(TelnetDialog& dialog, pl::DWORD limitMs, pl::DWORD waitMs);
    int ReceiveFor(char* buffer, size_t capacity, pl::DWORD waitMs);
    bool SendAll(const std::string& bytes);

    int m_socket = -1;
    bool m_bConnected = false;
    TelnetLimits m_limits;
};
