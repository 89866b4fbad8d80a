// The twelve exports as a host sees them: results, exact log lines, the
// status file after a start, server addresses, device updates, channel
// descriptions and vcon apps.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "llist.h"
#include "local_tcp.h"
#include "p2pinfo.h"
#include "pd_build_config.h"
#include "pd_log.h"
#include "pd_test_util.h"
#include "peerdock.h"
#include "soup.h"
#include "soup_sessions.h"
#include "udx/fastudx.h"
#include "udxa.h"

namespace {

using pdtest::kE;
using pdtest::kI;
// Time and date appear as the fixed pattern that captured lines show, so whole lines can be
// compared as text.
const std::string kT = "[ TRACE]MM-DD hh:mm:ss.mmm [DUD2UZ] ";

// The lines of the host's thread: the cloud session's threads add their
// enter and exit lines whenever they run.
std::vector<std::string> HostLines(const std::vector<std::string>& lines) {
    // Only whole lines equal to one of these are dropped, and the rest keep their order. An
    // unexpected line, or one of these with any other text, stays in the result and fails the
    // comparison.
    static const std::vector<std::string> session_threads = {
        kT + "Enter Alive Worker!!",   kT + "Exit Alive Worker!!", kT + "Enter Discover Worker!!",
        kT + "Exit Discover Worker!!", kT + "Enter Hole worker",   kT + "Exit Hole worker",
        kT + "Enter Turn worker",      kT + "Exit Turn worker",
    };
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        if (std::find(session_threads.begin(), session_threads.end(), line) ==
            session_threads.end()) {
            out.push_back(line);
        }
    }
    return out;
}

// The cloud session's UDP port while the library runs.
unsigned UdxListenPortForTest() {
    // Gives 0 when the library is not running, has no engine or has no local address. `sin_port`
    // is in network byte order and has to be converted before it is compared with logged text.
    CSoup* soup = PdRunningSoupForTest();
    IFastUdx* engine = soup != nullptr ? UdxaEngine(soup->udxa()) : nullptr;
    const sockaddr_in* local = engine != nullptr ? engine->GetLocalAddr() : nullptr;
    return local != nullptr ? ntohs(local->sin_port) : 0;
}

// Its address serves as a non-null function that can be recognised again: the vcon test compares
// the stored pointer with it.
int32_t AddrFn(sockaddr_in*) {
    return 0;
}
// Given to a device update to show that the update does not take over callbacks.
int32_t AcceptAll(void*, const char*, const char*) {
    return 0;
}

// The zeroing leaves all callbacks null, so a record starts without host functions. `snprintf`
// cuts a serial that is too long and keeps its terminator; a test that wants an unterminated text
// must overwrite the field itself.
P2PDeviceRecord MakeRecord(const char* serial = "SN0001", int32_t max_ch = 4) {
    P2PDeviceRecord record;
    std::memset(&record, 0, sizeof(record));
    std::snprintf(record.SerialNo, sizeof(record.SerialNo), "%s", serial);
    std::snprintf(record.HWVersion, sizeof(record.HWVersion), "HW-2");
    std::snprintf(record.Vendor, sizeof(record.Vendor), "Acme");
    record.MaxCh = max_ch;
    record.ClockBias = 8;
    return record;
}

class ApiTest : public ::testing::Test {
  protected:
    // All of this has to be in place before a test starts the library: the TCP port, a clean
    // status store and its directory. Port 0 asks for no particular port, so tests read the real
    // one back from the running library. Level 7 lets the TRACE lines through to the captures.
    void SetUp() override {
        PdLocalTcpSetPortForTest(0);
        P2PInfoResetForTest();
        P2PInfoSetDirForTest(dir_.path().c_str());
        P2PSDKSetLogLevel(7);
    }
    // The library is stopped before its status directory is taken away. A test may already have
    // stopped it; the second stop then only returns -1 and logs a line.
    void TearDown() override {
        P2PSDKDeinit();
        P2PSDKSetLogLevel(6);
        P2PInfoSetDirForTest(nullptr);
        P2PInfoResetForTest();
    }
    // A failed `ASSERT_EQ` in here returns from this helper only, so the test body goes on after
    // it.
    void Start(int32_t max_ch = 4) {
        P2PDeviceRecord record = MakeRecord("SN0001", max_ch);
        ASSERT_EQ(P2PSDKInit(&record), 0);
    }
    std::string StatusFile() const { return pdtest::ReadFile(dir_.Path("p2p.info")); }

    pdtest::TempDir dir_;
};

// One call and what the host gets from it. `started` says whether the library is started before
// the call, and `lines` must match the host thread's log exactly, so an empty list demands
// silence.
struct ErrorRow {
    const char* name;
    bool started;
    std::function<int32_t()> call;
    int32_t result;
    std::vector<std::string> lines;
};

TEST_F(ApiTest, ErrorPathsTable) {
    // These are static so that the lambdas below can use them without a capture; `long_name` is a
    // local and is captured by value. `frame` is only 8 bytes and stands behind both struct
    // pointers, so the rows that use it depend on the call being refused before a struct is read.
    static P2PDeviceRecord record = MakeRecord();
    static char frame[8];
    static const auto* info = reinterpret_cast<const P2PFrameInfo*>(frame);
    static const auto* alarm = reinterpret_cast<const P2PAlarmInfo*>(frame);
    const std::string long_name(100, 'n');
    const ErrorRow rows[] = {
        {"null record",
         false,
         [] { return P2PSDKInit(nullptr); },
         -1,
         {kE + "P2PSDK--->Device(nil)"}},
        {"second start",
         true,
         [] { return P2PSDKInit(&record); },
         0,
         {kI + "P2PDEVICE SDK INIT ERR:\"already inited\""}},
        {"stop without start",
         false,
         [] { return P2PSDKDeinit(); },
         -1,
         {kT + "P2PSDK Deinit Done:Not init yet!?>"}},
        {"set server before start",
         false,
         [] { return P2PSDKSetTaviServerAddr("h", 1); },
         -1,
         {kE + "SDK not init yet!!"}},
        {"get server before start",
         false,
         [] {
             // Real outputs are passed here, so the -1 comes from the missing start and not from
             // the null check that the next row tries.
             const char* host = nullptr;
             uint16_t port = 0;
             return P2PSDKGetTaviServerAddr(&host, &port);
         },
         -1,
         {kE + "SDK not init yet!!"}},
        {"get server into null outputs",
         true,
         [] { return P2PSDKGetTaviServerAddr(nullptr, nullptr); },
         -1,
         {}},
        {"vcon app before start",
         false,
         [] { return P2PSDKAddVconApp("web", 0, &AddrFn); },
         -1,
         {kE + "Soup is not init,when add \"web\""}},
        {"vcon app null name",
         true,
         [] { return P2PSDKAddVconApp(nullptr, 0, &AddrFn); },
         -1,
         {kE + "P2PSDKAddVconApp err:invalid args!"}},
        {"vcon app null function",
         true,
         [] { return P2PSDKAddVconApp("web", 0, nullptr); },
         -1,
         {kE + "P2PSDKAddVconApp err:invalid args!"}},
        {"vcon app twice",
         true,
         [] {
             // The first call succeeds and leaves the "add" line, the second finds the name taken.
             // The different type, 1 against 0, does not make it another app.
             P2PSDKAddVconApp("web", 0, &AddrFn);
             return P2PSDKAddVconApp("web", 1, &AddrFn);
         },
         -1,
         {kI + "add \"web\" over vcon ", kE + "already added \"web\""}},
        {"vcon app with 100 characters, then again",
         true,
         [long_name] {
             // Both log lines show all 100 characters, and the repeat is found by the full name,
             // although the stored app keeps a shorter one.
             EXPECT_EQ(P2PSDKAddVconApp(long_name.c_str(), 0, &AddrFn), 0);
             return P2PSDKAddVconApp(long_name.c_str(), 0, &AddrFn);
         },
         -1,
         {kI + "add \"" + long_name + "\" over vcon ", kE + "already added \"" + long_name + "\""}},
        {"description at MaxCh", true, [] { return P2PSDKSetCamDes(4, "x"); }, 0, {}},
        {"description below 0", true, [] { return P2PSDKSetCamDes(-1, "x"); }, 0, {}},
        {"description null", true, [] { return P2PSDKSetCamDes(0, nullptr); }, 0, {}},
        {"description before start", false, [] { return P2PSDKSetCamDes(0, "x"); }, -1, {}},
        {"send buffer", false, [] { return P2PSDKSetSndBuf(123); }, 0, {}},
        {"talk null session",
         true,
         [] { return P2PSDKVoP2PTalkSend(nullptr, info, frame, 1); },
         -1,
         {kE + "P2PSDKVoP2PTalkSend err:invalid args!"}},
        {"talk null info",
         true,
         [] { return P2PSDKVoP2PTalkSend(frame, nullptr, frame, 1); },
         -1,
         {kE + "P2PSDKVoP2PTalkSend err:invalid args!"}},
        {"talk null data",
         true,
         [] { return P2PSDKVoP2PTalkSend(frame, info, nullptr, 1); },
         -1,
         {kE + "P2PSDKVoP2PTalkSend err:invalid args!"}},
        {"talk before start",
         false,
         [] { return P2PSDKVoP2PTalkSend(frame, info, frame, 1); },
         -1,
         {kE + "P2PSDKVoP2PTalkSend err:SDK not inited yet!"}},
        {"talk to a session that is not there",
         true,
         [] { return P2PSDKVoP2PTalkSend(frame, info, frame, 1); },
         -1,
         {}},
        {"alarm null pull",
         true,
         [] { return P2PSDKSendAlarmMsg(nullptr, alarm, frame, 1); },
         -1,
         {kE + "P2PSDKSendAlarmMsg err:invalid args!"}},
        {"alarm null info",
         true,
         [] { return P2PSDKSendAlarmMsg(frame, nullptr, frame, 1); },
         -1,
         {kE + "P2PSDKSendAlarmMsg err:invalid args!"}},
        {"alarm before start",
         false,
         [] { return P2PSDKSendAlarmMsg(frame, alarm, frame, 1); },
         -1,
         {kE + "P2PSDKSendAlarmMsg err:SDK not inited yet!"}},
        {"alarm for a pull that is not there",
         true,
         [] { return P2PSDKSendAlarmMsg(frame, alarm, frame, 1); },
         -1,
         {}},
    };
    for (const ErrorRow& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.started) {
            // The start comes before the capture opens, so its lines do not appear in the row's
            // expected log.
            ASSERT_EQ(P2PSDKInit(&record), 0);
        }
        {
            // The block closes the capture before the stop below, which logs lines of its own.
            // That stop also runs for rows that never started, where it just returns -1, and it
            // gives the next row a stopped library.
            pdtest::LogCapture log;
            EXPECT_EQ(row.call(), row.result);
            EXPECT_EQ(HostLines(log.Lines()), row.lines);
        }
        P2PSDKDeinit();
    }
}

// The host thread's lines come in order; the cloud session's threads and
// its tasks' workers add their enter and exit lines wherever they run.
TEST_F(ApiTest, StartAndStopLogTheirLines) {
    P2PDeviceRecord record = MakeRecord();
    pdtest::LogCapture log;
    ASSERT_EQ(P2PSDKInit(&record), 0);
    // Both ports must be read while the library runs; after the stop there is no running `CSoup`
    // to ask.
    std::string port = std::to_string(SoupLocalTcpPortForTest(PdRunningSoupForTest()));
    std::string udx_port = std::to_string(UdxListenPortForTest());
    ASSERT_EQ(P2PSDKDeinit(), 0);
    const std::vector<std::string> threads = {
        kT + "Enter Alive Worker!!",   kT + "Exit Alive Worker!!", kT + "Enter Discover Worker!!",
        kT + "Exit Discover Worker!!", kT + "Enter Hole worker",   kT + "Exit Hole worker",
        kT + "Enter Turn worker",      kT + "Exit Turn worker",
    };
    // The log is read after the stop, so an exit line for each thread is there only if the threads
    // had finished by the time `P2PSDKDeinit` returned.
    const std::vector<std::string> lines = log.Lines();
    std::vector<std::string> host_lines = HostLines(lines);
    // The count runs over the unfiltered lines, since `host_lines` no longer has these. Exactly
    // one is required: a thread that started twice or never ended would fail here, wherever its
    // lines fell.
    for (const std::string& line : threads) {
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
    }
    // The order is part of the check. The UDX port is logged before the local TCP port, and on the
    // way down the TCP listener ends before the sessions are destroyed and the cloud session's
    // parts follow.
    EXPECT_EQ(host_lines, (std::vector<std::string>{
                              kI + "Peerdock INIT:VERSION = \"0.6.4\"",
                              kI + "DEBUG TAVI SVRS:",
                              kI + "DEBUG STUN SVR:",
                              kI + "****P2PSDK Init Device*********",
                              kI + "SerialNo:SN0001",
                              kI + "HWVersion:HW-2",
                              kI + "Vendor:Acme",
                              kI + "MaxCh:4",
                              kI + "*******************************",
                              kI + "UDX start service @ " + udx_port,
                              kT + "LocalTcp Start Service @ " + port,
                              kT + "odm id:\"" + PEERDOCK_ODM_ID + "\"",
                              kI + "P2PDEVICE SDK INIT:Done",
                              kI + "Exit LocalTcp Listener",
                              kT + "Destory all soup sessions!",
                              kT + "UdxaAliveDeinit....",
                              kT + "TurnDeinit....",
                              kT + "HoleDeinit....",
                              kT + "P2PSDK Deinit Done",
                          }));
}

TEST_F(ApiTest, VersionIsTheLibrarysOwnText) {
    EXPECT_STREQ(P2PSDKGetVersion(), "0.6.4");
    // `EXPECT_EQ` on two `const char*` compares addresses, not text, so each call has to return
    // the same pointer.
    EXPECT_EQ(P2PSDKGetVersion(), P2PSDKGetVersion());
}

TEST_F(ApiTest, StatusFileAfterStartHoldsTheEightKeysInOrder) {
    Start();
    std::string port = std::to_string(SoupLocalTcpPortForTest(PdRunningSoupForTest()));
    // The whole file is compared, so key order, line breaks and the missing comma after the last
    // entry all count. Numbers such as `MaxCh` are written as quoted text.
    EXPECT_EQ(StatusFile(), std::string("{\n") +
                                "\"SDK_VERSION\":\"0.6.4\",\n"
                                "\"UdxListenPort\":\"" +
                                std::to_string(UdxListenPortForTest()) +
                                "\",\n"
                                "\"SerialNo\":\"SN0001\",\n"
                                "\"HWVersion\":\"HW-2\",\n"
                                "\"Vendor\":\"Acme\",\n"
                                "\"MaxCh\":\"4\",\n"
                                "\"LocalTcpListenPort\":\"" +
                                port +
                                "\",\n"
                                "\"ODMID\":\"" PEERDOCK_ODM_ID "\"\n}\n");
}

// A host that fills the whole 32 bytes of a text gives no terminator; the
// library keeps 31 characters and never reads past the field.
TEST_F(ApiTest, UnterminatedTextsAreCutTo31Characters) {
    P2PDeviceRecord record = MakeRecord();
    // Fills every byte of the field, so no terminator is left in it.
    std::memset(record.SerialNo, 'S', sizeof(record.SerialNo));
    ASSERT_EQ(P2PSDKInit(&record), 0);
    // The closing quote and comma belong to the search text: a value of 32 or more characters
    // would not match.
    EXPECT_NE(StatusFile().find("\"SerialNo\":\"" + std::string(31, 'S') + "\","),
              std::string::npos);
}

TEST_F(ApiTest, ServerAddressFollowsTheLastSet) {
    Start();
    const char* host = nullptr;
    uint16_t port = 0;
    // Nothing has been set yet, so this gives the built-in web host with port 60101.
    ASSERT_EQ(P2PSDKGetTaviServerAddr(&host, &port), 0);
    EXPECT_STREQ(host, PEERDOCK_WEB_HOST);
    EXPECT_EQ(port, 60101);

    ASSERT_EQ(P2PSDKSetTaviServerAddr("127.0.0.5", 7000), 0);
    ASSERT_EQ(P2PSDKGetTaviServerAddr(&host, &port), 0);
    EXPECT_STREQ(host, "127.0.0.5");
    EXPECT_EQ(port, 7000);
    // The set address is more than a stored value: the running cloud session gets it as its
    // override for host and port, and is asked to log in again.
    CUdxa* udxa = PdRunningSoupForTest()->udxa();
    char rep[64];
    UdxaRepHostOverride(udxa, rep, sizeof(rep));
    EXPECT_STREQ(rep, "127.0.0.5");
    EXPECT_EQ(UdxaRepPortOverride(udxa), 7000);
    EXPECT_TRUE(UdxaReloginRequested(udxa));

    ASSERT_EQ(P2PSDKSetTaviServerAddr("", 0), 0);
    ASSERT_EQ(P2PSDKGetTaviServerAddr(&host, &port), 0);
    EXPECT_STREQ(host, PEERDOCK_WEB_HOST);
    EXPECT_EQ(port, 60101);

    // Only 16 bits of the port are used; long host names keep 63 characters.
    std::string long_host(80, 'h');
    // 0x10000 + 81 is 65617, and its low 16 bits are 81. The host of 80 characters comes back as
    // its first 63.
    ASSERT_EQ(P2PSDKSetTaviServerAddr(long_host.c_str(), 0x10000 + 81), 0);
    ASSERT_EQ(P2PSDKGetTaviServerAddr(&host, &port), 0);
    EXPECT_EQ(std::string(host), long_host.substr(0, 63));
    EXPECT_EQ(port, 81);
}

TEST_F(ApiTest, OdmIdentifierReachesTheCloudSession) {
    Start();
    char odm[64];
    UdxaOdmId(PdRunningSoupForTest()->udxa(), odm, sizeof(odm));
    EXPECT_STREQ(odm, PEERDOCK_ODM_ID);
}

TEST_F(ApiTest, UpdateDevinfoRewritesTheStatusAndAsksForALogin) {
    Start(4);
    CSoup* soup = PdRunningSoupForTest();
    // Checked before the update, so that the request seen afterwards can only come from the
    // update.
    EXPECT_FALSE(UdxaReloginRequested(soup->udxa()));
    // Every printed field but `HWVersion` differs from the start, so old values would show.
    // `ClockBias` has no log line and no status key, and is checked through `CopyDevice` further
    // down.
    P2PDeviceRecord update = MakeRecord("SN0002", 8);
    std::snprintf(update.Vendor, sizeof(update.Vendor), "Other");
    update.ClockBias = -3;
    update.OnAuth = &AcceptAll;
    {
        pdtest::LogCapture log;
        ASSERT_EQ(P2PSDKUpdateDevinfo(&update), 0);
        EXPECT_EQ(HostLines(log.Lines()), (std::vector<std::string>{
                                              kI + "****P2PSDK Update DeviceInfo***",
                                              kI + "SerialNo:SN0002",
                                              kI + "HWVersion:HW-2",
                                              kI + "Vendor:Other",
                                              kI + "MaxCh:8",
                                              kI + "*******************************",
                                          }));
    }
    EXPECT_TRUE(UdxaReloginRequested(soup->udxa()));
    std::string port = std::to_string(SoupLocalTcpPortForTest(soup));
    // Both listen ports are the ones in use since the start: an update rewrites the device's keys
    // but the keys keep their places.
    EXPECT_EQ(StatusFile(), std::string("{\n") +
                                "\"SDK_VERSION\":\"0.6.4\",\n"
                                "\"UdxListenPort\":\"" +
                                std::to_string(UdxListenPortForTest()) +
                                "\",\n"
                                "\"SerialNo\":\"SN0002\",\n"
                                "\"HWVersion\":\"HW-2\",\n"
                                "\"Vendor\":\"Other\",\n"
                                "\"MaxCh\":\"8\",\n"
                                "\"LocalTcpListenPort\":\"" +
                                port +
                                "\",\n"
                                "\"ODMID\":\"" PEERDOCK_ODM_ID "\"\n}\n");
    // `MaxCh` and `ClockBias` follow the update, while `OnAuth` stays null although the update
    // carried a function.
    P2PDeviceRecord now;
    soup->CopyDevice(&now);
    EXPECT_EQ(now.MaxCh, 8);
    EXPECT_EQ(now.ClockBias, -3);
    EXPECT_EQ(now.OnAuth, nullptr) << "callbacks stay as they were at the start";

    // The table keeps its start size: channel 5 < MaxCh 8 is still outside.
    EXPECT_EQ(soup->CamDesSize(), 4);
    // The result is 0 even though nothing is stored, so a host cannot tell from it that a channel
    // was outside. The tests therefore ask `CopyCamDes` whether a text arrived.
    EXPECT_EQ(P2PSDKSetCamDes(5, "five"), 0);
    char text[32];
    EXPECT_FALSE(soup->CopyCamDes(5, text, sizeof(text)));
    EXPECT_EQ(P2PSDKSetCamDes(3, "three"), 0);
    EXPECT_TRUE(soup->CopyCamDes(3, text, sizeof(text)));
    EXPECT_STREQ(text, "three");

    // A smaller MaxCh closes channels the table still has.
    P2PDeviceRecord fewer = MakeRecord("SN0002", 2);
    // A write has to pass two bounds, the table's size and the current `MaxCh`. Channel 3 is
    // inside the table of 4 but not below 2, so "again" is dropped; reading looks at the table and
    // still finds "three".
    ASSERT_EQ(P2PSDKUpdateDevinfo(&fewer), 0);
    EXPECT_EQ(P2PSDKSetCamDes(3, "again"), 0);
    EXPECT_TRUE(soup->CopyCamDes(3, text, sizeof(text)));
    EXPECT_STREQ(text, "three");
}

TEST_F(ApiTest, UpdateDevinfoRefusals) {
    // The record itself is valid, so the first -1 is due to the library not running. The null
    // record is tried after the start for the same reason.
    P2PDeviceRecord record = MakeRecord();
    EXPECT_EQ(P2PSDKUpdateDevinfo(&record), -1) << "not started";
    Start();
    EXPECT_EQ(P2PSDKUpdateDevinfo(nullptr), -1);
}

TEST_F(ApiTest, DescriptionsReplaceEachOther) {
    Start(2);
    CSoup* soup = PdRunningSoupForTest();
    char text[32];
    // `CopyCamDes` gives false for a channel inside the table that has no text, just as for one
    // outside it.
    EXPECT_FALSE(soup->CopyCamDes(0, text, sizeof(text))) << "all empty at the start";
    EXPECT_EQ(P2PSDKSetCamDes(0, "door"), 0);
    EXPECT_EQ(P2PSDKSetCamDes(0, "garden"), 0);
    EXPECT_TRUE(soup->CopyCamDes(0, text, sizeof(text)));
    EXPECT_STREQ(text, "garden");
    // With `MaxCh` 2 the channels are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(P2PSDKSetCamDes(2, "outside"), 0);
    EXPECT_FALSE(soup->CopyCamDes(2, text, sizeof(text)));
}

// The description table stops at 256 channels (channel numbers travel as
// one byte), so an absurd MaxCh starts the library instead of reserving
// gigabytes; a negative one gives an empty table.
TEST_F(ApiTest, DescriptionTableSizeIsBounded) {
    // The table's size is `max_ch` held between 0 and 256: 300 gives 256, -5 gives 0.
    const struct {
        int32_t max_ch;
        int32_t table;
    } rows[] = {{INT32_MAX, 256}, {300, 256}, {256, 256}, {0, 0}, {-5, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.max_ch);
        Start(row.max_ch);
        CSoup* soup = PdRunningSoupForTest();
        EXPECT_EQ(soup->CamDesSize(), row.table);
        char text[32];
        // Tries the last channel of the table, 255 for a table of 256. For an empty table this is
        // channel -1, which is ignored with result 0, so the copy may succeed only where `table`
        // is above 0.
        EXPECT_EQ(P2PSDKSetCamDes(row.table - 1, "last"), 0);
        EXPECT_EQ(soup->CopyCamDes(row.table - 1, text, sizeof(text)), row.table > 0);
        // The first channel past the table. In the row with 300 it is 256, which is below `MaxCh`
        // and so is stopped by the table's size alone.
        EXPECT_EQ(P2PSDKSetCamDes(row.table, "past"), 0);
        EXPECT_FALSE(soup->CopyCamDes(row.table, text, sizeof(text)));
        ASSERT_EQ(P2PSDKDeinit(), 0);
    }
}

TEST_F(ApiTest, LongVconAppNameIsKeptAs62CharactersUnderTheFullName) {
    Start();
    // Index 61 holds the 62nd character, so the 'X' must be the last one in the stored name; a cut
    // one character earlier would lose it.
    std::string name(100, 'v');
    name[61] = 'X';  // the last character kept
    ASSERT_EQ(P2PSDKAddVconApp(name.c_str(), 1, &AddrFn), 0);
    // The list is searched by the full 100 characters, while `app->name` holds 62. Searching by
    // the short form finds nothing, so a name read from the app cannot be used as the key.
    auto* app =
        reinterpret_cast<VconApp*>(LListGetStr(PdRunningSoupForTest()->vcon_apps(), name.c_str()));
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(std::string(app->name), name.substr(0, 62));
    EXPECT_EQ(app->type, 1);
    EXPECT_EQ(app->addr_fn, &AddrFn);
    EXPECT_EQ(LListGetStr(PdRunningSoupForTest()->vcon_apps(), name.substr(0, 62).c_str()),
              nullptr);
}

// Without a cloud session the library still runs; what needs the session
// says no.
TEST_F(ApiTest, FailedCloudSessionLeavesTheLibraryRunning) {
    // The failure has to be arranged before the start. `P2PSDKInit` still returns 0, and the error
    // line is the only sign of it at that moment.
    PdTestFailSoupInitStep(3);
    P2PDeviceRecord record = MakeRecord();
    {
        pdtest::LogCapture log;
        ASSERT_EQ(P2PSDKInit(&record), 0);
        auto lines = log.Lines();
        // Only the presence of this one line is required, since the other start lines are in the
        // capture as well.
        EXPECT_NE(std::find(lines.begin(), lines.end(), kE + "P2PSDK-->pUdxa init failed"),
                  lines.end());
    }
    // The outputs start with recognisable values, so a failed call that wrote to `host` would be
    // noticed.
    const char* host = "untouched";
    uint16_t port = 1;
    EXPECT_EQ(P2PSDKUpdateDevinfo(&record), -1);
    EXPECT_EQ(P2PSDKSetTaviServerAddr("h", 1), -1);
    EXPECT_EQ(P2PSDKGetTaviServerAddr(&host, &port), -1);
    EXPECT_STREQ(host, "untouched");
    // Descriptions are kept without the cloud session, so this works while the update and the
    // server address calls above return -1.
    EXPECT_EQ(P2PSDKSetCamDes(0, "ok"), 0);
    EXPECT_EQ(P2PSDKDeinit(), 0);
}

TEST_F(ApiTest, LogLevelExportSetsTheThreshold) {
    // The level is lowered before the capture opens. The library is not running, so the stop has
    // just its "Not init yet" TRACE line to give, which shows at level 7 in the error table and
    // must not show at 3. `TearDown` sets the level again for later tests.
    P2PSDKSetLogLevel(3);
    EXPECT_EQ(PdLogThreshold(), 3);
    pdtest::LogCapture log;
    P2PSDKDeinit();  // a TRACE line, now below the threshold
    EXPECT_EQ(log.Text(), "");
}

}  // namespace
