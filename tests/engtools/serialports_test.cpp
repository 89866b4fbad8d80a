// The PC's serial ports: names from udev's properties, the short
// description, which ports are listed (only real ones, never a name that
// leaves "/dev/"), busy ports left out, and a walk of the machine's own udev.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include "pcdev/serialports.h"
#include "pcdev/serialtext.h"
#include "pty_pair.h"

namespace {

using pcdev::SSerInfo;
using pcdev::TtyDevice;

// Feeds hand-built device records to EnumSerialPorts, so filtering and naming are tested without
// real hardware. The naming tests call the text helpers directly, because the friendly name built
// for the list must later give the port name back. The busy-port test puts real pseudo-terminals
// behind the records, since locks and exclusive mode need a kernel device. The last test uses the
// machine's udev instead of a table. The enumerator can return records together with an error, as
// a walk that fails midway would.
class TableEnumerator : public pcdev::ISerialPortEnumerator {
  public:
    std::vector<TtyDevice> devices;
    int error = 0;
    int Enumerate(std::vector<TtyDevice>& out) override {
        out.insert(out.end(), devices.begin(), devices.end());
        return error;
    }
};

// A baseline record that passes the filters when the name is plain: it has a parent and no type
// attribute. Each test then changes only the property it is about.
TtyDevice Port(std::string name) {
    TtyDevice d;
    d.sysName = name;
    d.devNode = "/dev/" + name;
    d.sysPath = "/sys/devices/x/tty/" + name;
    d.hasParent = true;
    return d;
}

// The name comes from the database model, then the model with underscores turned into blanks, then
// the serial with its underscores kept. An rfcomm port ignores its model. Parentheses inside the
// text become square brackets because the port name is read from the first pair: "FT232 Serial
// (UART) IC (ttyUSB2)" would otherwise give "UART".
TEST(SerialPortNames, FriendlyNameAndDescriptionTable) {
    struct Case {
        const char* name;
        pcdev::TtyNameProps props;
        const char* friendly;
        const char* desc;
    };
    const Case cases[] = {
        {"database model",
         {"ttyUSB0", "USB-Serial Controller", "PL2303", "Prolific_123"},
         "USB-Serial Controller (ttyUSB0)",
         "USB-Serial Controller"},
        {"model with blanks for underscores",
         {"ttyUSB1", "", "CP2102_USB_to_UART", "x"},
         "CP2102 USB to UART (ttyUSB1)",
         "CP2102 USB to UART"},
        {"serial as the last resort",
         {"ttyACM0", "", "", "Arduino_1234"},
         "Arduino_1234 (ttyACM0)",
         "Arduino_1234"},
        {"nothing known: the port name", {"ttyS0", "", "", ""}, "", "ttyS0"},
        {"rfcomm is named as Windows names it",
         {"rfcomm0", "", "whatever", ""},
         "Standard Serial over Bluetooth link (rfcomm0)",
         "Standard Serial over Bluetooth link"},
        // usb.ids names FTDI's FT232 "FT232 Serial (UART) IC".
        {"parentheses of the model are not the port's",
         {"ttyUSB2", "FT232 Serial (UART) IC", "", ""},
         "FT232 Serial [UART] IC (ttyUSB2)",
         "FT232 Serial [UART] IC"},
        {"nor those of a Bluetooth module's serial",
         {"ttyACM1", "", "", "BT_Module_(ttyS0)"},
         "BT_Module_[ttyS0] (ttyACM1)",
         "BT_Module_[ttyS0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string friendly = pcdev::FriendlyName(c.props);
        EXPECT_EQ(friendly, c.friendly);
        // An empty friendly name falls back to the port name, as the ttyS0 row expects.
        EXPECT_EQ(pcdev::PortDescription(friendly, c.props.portName), c.desc);
        // The serial test reads the port name back out of the list text.
        if (!friendly.empty()) {
            // The round trip holds only for a nonempty friendly name; an empty one has no
            // parentheses to read from.
            std::string name;
            EXPECT_EQ(pcdev::PortNameFromListText(friendly, name), pcdev::kListTextOk);
            EXPECT_EQ(name, c.props.portName);
        }
    }
}

// The text must end in ")" for anything to be cut, but the cut starts at the first " (", not the
// last: "A (b) (c)" becomes "A". A match at the first character does not count, so the description
// never becomes empty that way.
TEST(SerialPortNames, DescriptionCutsOnlyATrailingParenthesis) {
    EXPECT_EQ(pcdev::PortDescription("USB-Serial Controller (ttyUSB0)", "ttyUSB0"),
              "USB-Serial Controller");
    EXPECT_EQ(pcdev::PortDescription("Adapter (rev 2) spare", "x"), "Adapter (rev 2) spare")
        << "no final ')': whole";
    EXPECT_EQ(pcdev::PortDescription(" (ttyS0)", "x"), " (ttyS0)")
        << "' (' at the first character is not cut";
    EXPECT_EQ(pcdev::PortDescription("A (b) (c)", "x"), "A") << "cut before the first ' ('";
}

// The name lies between the first "(" and the first ")", which must come in that order; "close
// first ) then (x)" therefore has no name. A slash, backslash, blank or empty name is refused, yet
// the refused text is still handed back in `name`, so callers must check the result before using
// it.
TEST(SerialPortNames, PortNameFromListTextTable) {
    struct Case {
        const char* text;
        int result;
        const char* name;
    };
    const Case cases[] = {
        {"Standard Serial over Bluetooth link (rfcomm0)", pcdev::kListTextOk, "rfcomm0"},
        {"a (tty_USB9) (x)", pcdev::kListTextOk, "tty_USB9"},
        {"no parentheses", pcdev::kListTextNoName, ""},
        {"only open (rfcomm0", pcdev::kListTextNoName, ""},
        {"close first ) then (x)", pcdev::kListTextNoName, ""},
        {"", pcdev::kListTextNoName, ""},
        {"(../x)", pcdev::kListTextBadName, "../x"},
        {"(pts/3)", pcdev::kListTextBadName, "pts/3"},
        {"(a\\b)", pcdev::kListTextBadName, "a\\b"},
        {"()", pcdev::kListTextBadName, ""},
        {"(tty S0)", pcdev::kListTextBadName, "tty S0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string name;
        EXPECT_EQ(pcdev::PortNameFromListText(c.text, name), c.result);
        EXPECT_EQ(name, c.name);
    }
}

// A port needs a parent device, except for rfcomm, which has none while its link is down. A type
// attribute of "0" excludes a port, and so does a name that is not a plain file name.
TEST(EnumSerialPorts, ListsRealPortsWithTheirNames) {
    TableEnumerator source;
    TtyDevice usb = Port("ttyUSB0");
    usb.modelFromDatabase = "USB-Serial Controller";
    usb.bus = "usb";
    TtyDevice console = Port("tty1");
    console.hasParent = false;  // a virtual console
    TtyDevice noHardware = Port("ttyS3");
    noHardware.typeAttr = "0";  // an 8250 slot without a UART
    TtyDevice uart = Port("ttyS0");
    uart.typeAttr = "4";
    TtyDevice rfcomm = Port("rfcomm0");
    rfcomm.hasParent = false;  // bound, its link down: a virtual device
    TtyDevice sneaky = Port("..");
    TtyDevice slashed = Port("pts/0");
    // Seven records go in and three come out, in their original order: ttyUSB0, ttyS0, rfcomm0.
    source.devices = {usb, console, noHardware, uart, rfcomm, sneaky, slashed};

    // Both outputs start with leftovers to show that a successful call clears them.
    std::vector<SSerInfo> ports = {SSerInfo{"stale", "", "", 0, ""}};
    std::string error = "old";
    ASSERT_TRUE(pcdev::EnumSerialPorts(source, ports, false, &error));
    EXPECT_EQ(error, "");
    ASSERT_EQ(ports.size(), 3u) << "the array is emptied first; console, 8250 slot and bad "
                                   "names are left out";
    EXPECT_EQ(ports[0].strDevPath, "/dev/ttyUSB0");
    EXPECT_EQ(ports[0].strPortName, "ttyUSB0");
    EXPECT_EQ(ports[0].strFriendlyName, "USB-Serial Controller (ttyUSB0)");
    EXPECT_EQ(ports[0].strPortDesc, "USB-Serial Controller");
    EXPECT_TRUE(ports[0].bUsbDevice);
    // FriendlyName gives empty text for this port; the enumeration fills in the port name so that
    // the list has something to show.
    EXPECT_EQ(ports[1].strFriendlyName, "ttyS0") << "an empty friendly name is the port name";
    EXPECT_EQ(ports[1].strPortDesc, "ttyS0");
    EXPECT_FALSE(ports[1].bUsbDevice);
    EXPECT_EQ(ports[2].strFriendlyName, "Standard Serial over Bluetooth link (rfcomm0)");
}

// An empty result is a success. A nonzero code from the enumerator makes the call return false,
// but the records delivered before it are still converted, so callers can show a partial list.
TEST(EnumSerialPorts, NoPortsIsNoErrorAndAnErrorKeepsWhatWasFound) {
    TableEnumerator none;
    std::vector<SSerInfo> ports(2);
    std::string error;
    EXPECT_TRUE(pcdev::EnumSerialPorts(none, ports, true, &error));
    EXPECT_TRUE(ports.empty());
    EXPECT_EQ(error, "");

    TableEnumerator broken;
    broken.devices = {Port("ttyUSB0")};
    broken.error = 13;
    EXPECT_FALSE(pcdev::EnumSerialPorts(broken, ports, false, &error));
    EXPECT_EQ(error, "udev enumeration failed. (err=d)");
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].strPortName, "ttyUSB0");
}

// Guards against offering a port another program holds: the tool would
// otherwise fight it for the bytes.
TEST(EnumSerialPorts, BusyPortsAreLeftOutOnRequest) {
    // One pseudo-terminal stays untouched; the other two are made busy in the two ways the probe
    // must notice, exclusive mode and a lock.
    engtest::PtyPair freePort, exclusive, locked;
    ASSERT_TRUE(freePort.ok() && exclusive.ok() && locked.ok());
    ASSERT_EQ(::ioctl(exclusive.slave(), TIOCEXCL), 0);
    // A flock belongs to the open file description, so this separate open conflicts with the
    // probe's own even within one process. It must stay open until the checks are done, since
    // closing it drops the lock.
    int holder = ::open(locked.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    TableEnumerator source;
    // The record keeps a plain port name while its node points at the slave; a name such as
    // "pts/3" would be filtered out before the busy check.
    auto pty = [](const engtest::PtyPair& p, const char* name) {
        TtyDevice d = Port(name);
        d.devNode = p.slavePath();
        return d;
    };
    // The node does not exist. Such a port counts as unavailable when busy ports are ignored, but
    // stays listed when they are not.
    TtyDevice gone = Port("ttyGone0");
    gone.devNode = "/dev/pts/999999";
    source.devices = {pty(freePort, "ttyFree0"), pty(exclusive, "ttyExcl0"),
                      pty(locked, "ttyLock0"), gone};

    std::vector<SSerInfo> ports;
    ASSERT_TRUE(pcdev::EnumSerialPorts(source, ports, false));
    EXPECT_EQ(ports.size(), 4u) << "without ignoreBusyPorts every port stays";
    ASSERT_TRUE(pcdev::EnumSerialPorts(source, ports, true));
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].strPortName, "ttyFree0");
    // The enumeration above has already probed this port once, so a lock it left behind would show
    // up here as busy.
    EXPECT_FALSE(pcdev::IsPortBusy(freePort.slavePath())) << "the probe leaves no lock behind";
    int exclusiveNow = 0;
    // Read through the test's own slave descriptor, which was open before the probe and sees the
    // terminal's current flag.
    ASSERT_EQ(::ioctl(freePort.slave(), TIOCGEXCL, &exclusiveNow), 0);
    EXPECT_EQ(exclusiveNow, 0) << "the probe sets no exclusive mode";
    ::close(holder);
}

// The ports depend on the machine, so only rules that hold for each listed port are checked, and
// an empty list passes. What matters is that the walk itself succeeds.
TEST(EnumSerialPorts, TheMachinesOwnUdevWalks) {
    std::vector<SSerInfo> ports;
    std::string error;
    EXPECT_TRUE(pcdev::EnumSerialPorts(ports, false, &error)) << error;
    for (const SSerInfo& p : ports) {
        EXPECT_TRUE(p.strDevPath.starts_with("/dev/")) << p.strDevPath;
        EXPECT_TRUE(pcdev::IsSafeNamePart(p.strPortName)) << p.strPortName;
        EXPECT_FALSE(p.strFriendlyName.empty());
    }
}

}  // namespace
