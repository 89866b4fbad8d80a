// Readers of iw's output on recorded outputs: the link signal, the strongest
// scan entry of a network, and SSIDs with iw's "\xNN" escapes.
#include <gtest/gtest.h>

#include <string>

#include "pcdev/wifibackend.h"

namespace {

// Guards that only the hotspot's own link is measured: a link to another
// network (the station's, say) gives no signal.
TEST(IwReaders, LinkSignal) {
    const char* const kUp = "Connected to 00:11:22:33:44:55 (on wlan0)";
    const struct {
        std::string output;
        const char* ssid;
        bool found;
        int dbm;
    } cases[] = {
        {std::string(kUp) + "\n\tSSID: x\n\tsignal: -47 dBm\n", "x", true, -47},
        {std::string(kUp) + "\r\n\tSSID: IPC\\xe4\r\n\tsignal: -9.00 dBm\r\n", "IPC\xE4", true, -9},
        {std::string(kUp) + "\n\tsignal: -47 dBm\n\tSSID: x\n", "x", true, -47},
        {std::string(kUp) + "\n\tSSID: HomeNet\n\tsignal: -30 dBm\n", "IPCVRN1", false, 0},
        {std::string(kUp) + "\n\tSSID: ipcvrn1\n\tsignal: -30 dBm\n", "IPCVRN1", false, 0},
        {std::string(kUp) + "\n\tsignal: -9 dBm\n", "x", false, 0},  // no SSID line
        {"Not connected.\n", "x", false, 0},
        {std::string(kUp) + "\n\tSSID: x\n\tfreq: 2412\n", "x", false, 0},
        {std::string(kUp) + "\n\tSSID: x\n\tsignal: dBm\n", "x", false, 0},
        {std::string(kUp) + "\n\tSSID: x\n\tsignal: -99999 dBm\n", "x", false, 0},
        {"\tSSID: x\n\tsignal: -40 dBm\n", "x", false, 0},  // not a connected link
        {"", "", false, 0},
    };
    for (const auto& c : cases) {
        int dbm = 0;
        EXPECT_EQ(pcdev::ParseIwLinkSignal(c.output, c.ssid, dbm), c.found) << c.output;
        if (c.found) {
            EXPECT_EQ(dbm, c.dbm) << c.output;
        }
    }
}

TEST(IwReaders, StrongestScanEntry) {
    const std::string dump =
        "BSS 00:11:22:33:44:01(on wlan0)\n\tlast seen: 10 ms ago\n\tsignal: -71.00 dBm\n"
        "\tInformation elements from Probe Response frame:\n\tSSID: IPCVRN1\n"
        "BSS 00:11:22:33:44:02(on wlan0) -- associated\n\tsignal: -52.00 dBm\n\tSSID: ipcvrn1\n"
        "\tSSID: other\n"  // only an entry's first SSID counts
        "BSS 00:11:22:33:44:03(on wlan0)\n\tsignal: -20.00 dBm\n\tSSID: \\xe4\\xb8\\xad x\n"
        "BSS 00:11:22:33:44:04(on wlan0)\n\tSSID: IPCVRN1\n"  // no signal: skipped
        "BSS 00:11:22:33:44:05(on wlan0)\n\tsignal: -30.00 dBm\n\tSSID: \\x20lead\n";
    const struct {
        const char* ssid;
        bool found;
        int dbm;
    } cases[] = {{"IPCVRN1", true, -52}, {"IpcVrn1", true, -52},
                 {"other", false, 0},    {"\xE4\xB8\xAD x", true, -20},
                 {" lead", true, -30},   {"IPCVRN", false, 0},
                 {"", false, 0}};
    for (const auto& c : cases) {
        int dbm = 0;
        EXPECT_EQ(pcdev::StrongestScanSignal(dump, c.ssid, dbm), c.found) << c.ssid;
        if (c.found) {
            EXPECT_EQ(dbm, c.dbm) << c.ssid;
        }
    }
}

TEST(IwReaders, SsidEscapes) {
    const struct {
        const char* printed;
        std::string bytes;
    } cases[] = {{"plain", "plain"},
                 {"\\x5cback", "\\back"},
                 {"a\\xE4b",
                  "a\xE4"
                  "b"},
                 {"\\x00z", std::string("\0z", 2)},
                 {"\\xzz", "\\xzz"},  // not an escape: kept
                 {"tail\\x4", "tail\\x4"},
                 {"\\", "\\"}};
    for (const auto& c : cases) {
        EXPECT_EQ(pcdev::UnescapeIwSsid(c.printed), c.bytes) << c.printed;
    }
}

}  // namespace
