// pcdev/serialtext.h - the texts of the PC's serial ports: display names
// derived from udev's properties, the short description, and the port name
// taken back out of a list text. Pure functions, no I/O, callable from any
// thread; the fuzz build compiles them.
//
// Invariants:
//  (1) DevicePathFromListText gives either nothing or "/dev/" followed by a
//      name of letters, digits and "_" only: a list text can never name a
//      path outside "/dev/".
//  (2) FriendlyName always ends in " (" + port name + ")" when it is not
//      empty, and holds no other parentheses, so PortNameFromListText reads
//      the port name back from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pcdev {

// The properties of one tty device that the names are made from.
struct TtyNameProps {
    std::string portName;           // the kernel name, "ttyUSB0", "rfcomm0"
    std::string modelFromDatabase;  // ID_MODEL_FROM_DATABASE
    std::string model;              // ID_MODEL ("_" for blanks)
    std::string serial;             // ID_SERIAL
};

// "Standard Serial over Bluetooth link (rfcommN)" for an RFCOMM port (so a
// filter on "Bluetooth" finds it, as on the Windows stations); else the
// first non-empty of the database model, the model with blanks for "_" and
// the serial, its own parentheses shown as "[" and "]", followed by " (" +
// port name + ")"; "" when none is known.
std::string FriendlyName(const TtyNameProps& props);

// The friendly name without its trailing " (port)": cut before " (" when
// that occurs after the first character and the text ends with ")";
// otherwise the whole text. An empty friendly name gives the port name.
std::string PortDescription(std::string_view friendlyName, std::string_view portName);

// True when a text from outside may become one part of a path: not empty,
// no "/", no "\" and no "..".
bool IsSafeNamePart(std::string_view text);

// True for a port name the serial test opens: letters, digits and "_" only.
bool IsPlainPortName(std::string_view name);

enum ListTextResult {
    kListTextOk = 0,
    kListTextNoName = -1,   // no "(" or no ")" after it: nothing to open
    kListTextBadName = -2,  // a name with other characters: refused
};
// The text between the first "(" and the first ")" of a list text; the
// result says whether it is a port name the serial test may open.
int PortNameFromListText(std::string_view listText, std::string& name);

}  // namespace pcdev
