// window/previewwnd_connection.h - the connection thread of a preview
// window: take a camera, check its link, announce it, start its stream and
// its test, watch the link, and on loss stop the test, free the slot and
// take the next camera.
//
// CConnectionLoop holds the thread's state (the connection lock, the device
// address and port, the device record, the state and the loop flags) and
// runs the thread's body (Run). Everything else it needs from its window
// comes through IConnectionHost, so tests run the loop against a recording
// host on a manual clock.
//
// One pass of Run: the settings signal (nClickParam), the window switch,
// the state's work (0 find a camera, 1 check the link, 2 start the test, 3
// watch the link, 4 disconnect), the pacing; see the comments of each step
// in the source.
//
// Locks: the connection lock guards the address, the port and the device
// record; it is held around state 0's choice, each ping of state 1, the
// clearing of the address with the channel slot, the copy of state 3 and the
// start of the test, and by the stream thread while it reads the target. It
// is never held across a wait on the GUI thread.
//
// Promises:
//  (1) Flags are 32-bit atomics; the loop flag is looked at before each
//      pass, and the ended flag is the thread's last touch of the object.
//  (2) A link check that returns at once without sending (not ready, an
//      address that is not IPv4) waits out the try's 2000 ms.
//  (3) After the channel slot is cleared the device record is the window's
//      own record again, never the freed slot record.
//  (4) The device address is copied into the record's 32-byte field as at
//      most 31 bytes and a terminator.
//  (5) A camera whose window was unticked in state 1 or 2 reaches state 3
//      with no test started: its link is checked whatever the session's
//      device-under-test flag, so it is dropped once it is lost.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/devsearchinfo.h"
#include "common/icmpping.h"
#include "pl/sync.h"
#include "stream/streamloop.h"

class IConnectionHost {
  public:
    virtual ~IConnectionHost() = default;
    virtual int WindowIndex() = 0;
    // The session's flags and calls.
    virtual std::atomic<int>& TestStarted() = 0;
    virtual std::atomic<int>& DeviceUnderTest() = 0;
    virtual std::atomic<int>& TestFunctionRunning() = 0;
    virtual bool FourGTestRunning() = 0;
    // Set while the session asks the gateway test device, which takes the
    // camera's network away for a while: the watch then checks nothing.
    virtual bool LinkCheckPaused() = 0;
    virtual int StartTest(const SDevSearchInfo* record, int deviceType) = 0;
    virtual void StopTest() = 0;
    // NewTestMessage to every top-level window (wParam the window index).
    virtual void BroadcastNewTest(int index) = 0;
    // The stream or refresh thread; false when it cannot be created.
    virtual bool StartStream() = 0;
    virtual bool StartRefresh() = 0;
    virtual void ClearOverlay() = 0;
    virtual void SetCellText(const std::string& text) = 0;
    // The stream socket shut down, so a blocked receive ends at once.
    virtual void ShutdownStream() = 0;
};

// The window text of a window whose camera was lost.
inline constexpr const char* kDisconnectedText = "      断开连接      ";

class CConnectionLoop {
  public:
    // `ping` is the window's link checker; `stream` its stream thread's flags.
    CConnectionLoop(IConnectionHost& host, CIcmpPing& ping, qvstream::StreamFlags& stream);
    ~CConnectionLoop();
    CConnectionLoop(const CConnectionLoop&) = delete;
    CConnectionLoop& operator=(const CConnectionLoop&) = delete;

    void SetDeviceType(int type) { m_nDeviceType.store(type); }
    int DeviceType() const { return m_nDeviceType.load(); }
    void SetDevicePort(const std::string& port);

    // The thread's body; the loop flag must be set before it starts.
    void Run();

    // Under the connection lock; false when the address is empty.
    bool ReadTarget(std::string& address, std::string& port);
    // Whether the device record is the window's own (fixed address, or no
    // camera taken); lock-free, for tests.
    bool RecordIsOwn() const { return m_bOwnRecord.load(); }
    int State() const { return m_nState.load(); }

    // Broadcasts NewTestMessage with the session-log lines around it.
    static void Broadcast(IConnectionHost& host, int index, const char* text);

    std::atomic<int32_t> m_bConnLoop{0};
    std::atomic<int32_t> m_bConnEnded{1};
    std::atomic<int32_t> m_bStreamStarted{0};
    std::atomic<int32_t> m_bRefresh{0};
    std::atomic<int32_t> m_bRefreshEnded{1};

  private:
    void FindCamera();
    void CheckLink();
    void StartSessionTest();
    bool WatchLink(bool previous);
    void Disconnect();
    void ClearAddressAndSlot();
    int TimedPing(const std::string& address);

    IConnectionHost& m_host;
    CIcmpPing& m_ping;
    qvstream::StreamFlags& m_stream;
    std::atomic<int> m_nState{0};
    std::atomic<int> m_nDeviceType{1};
    bool m_bConnected = true;  // the watch's last verdict
    // A test was started for the current camera (state 2); a camera that
    // reaches state 3 without one (its window unticked while it connected)
    // is watched by ping regardless of the session's device-under-test flag.
    bool m_bTestStartedHere = false;

    pl::CriticalSection m_lock;
    std::string m_sDevIP;                         // m_lock
    std::string m_sDevPort = "80";                // m_lock
    SDevSearchInfo* m_pDevice = nullptr;          // m_lock
    std::unique_ptr<SDevSearchInfo> m_ownRecord;  // the window's own record
    std::atomic<bool> m_bOwnRecord{true};         // m_pDevice == m_ownRecord
};
