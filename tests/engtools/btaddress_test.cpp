// Bluetooth addresses as the tool stores them, and the error numbers it
// shows for a failed pairing.
#include <gtest/gtest.h>

#include "pcdev/bluetoothbackend.h"

namespace {

// Pins how address text turns into a number and back, and which error number each D-Bus error name
// gives. Parsing takes either letter case, while formatting writes upper case.
TEST(BtAddress, RoundTripAndRefusals) {
    EXPECT_EQ(pcdev::ParseBtAddress("AA:BB:CC:DD:EE:0F"), 0xAABBCCDDEE0Full);
    EXPECT_EQ(pcdev::ParseBtAddress("aa:bb:cc:dd:ee:0f"), 0xAABBCCDDEE0Full);
    EXPECT_EQ(pcdev::FormatBtAddress(0xAABBCCDDEE0Full), "AA:BB:CC:DD:EE:0F");
    // Zero is the refusal value. The inputs are empty text, five octets, wrong separators, a
    // non-hex digit and a seventh octet.
    for (const char* bad :
         {"", "AA:BB:CC:DD:EE", "AA-BB-CC-DD-EE-FF", "AA:BB:CC:DD:EE:GG", "AA:BB:CC:DD:EE:FF:00"}) {
        EXPECT_EQ(pcdev::ParseBtAddress(bad), 0u) << bad;
    }
}

TEST(BtAddress, PairErrorNumbers) {
    EXPECT_EQ(pcdev::PairErrorCode("org.bluez.Error.AuthenticationFailed"), 1244);
    EXPECT_EQ(pcdev::PairErrorCode("org.bluez.Error.AuthenticationCanceled"), 1223);
    EXPECT_EQ(pcdev::PairErrorCode("org.freedesktop.DBus.Error.NoReply"), 1460);
    EXPECT_EQ(pcdev::PairErrorCode("org.bluez.Error.ConnectionAttemptFailed"), 1167);
    // A name outside the table still gives a nonzero number, 31.
    EXPECT_EQ(pcdev::PairErrorCode("something.new"), 31);
}

}  // namespace
