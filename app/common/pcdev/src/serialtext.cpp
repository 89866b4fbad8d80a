// Serial-port texts (see pcdev/serialtext.h).
#include "pcdev/serialtext.h"

namespace pcdev {

namespace {

// Builds the display text of a serial port and reads it back. FriendlyName puts the port name in
// parentheses after the model, PortDescription cuts that suffix off again, and
// PortNameFromListText takes the name out from between the parentheses. All three rely on this one
// text format, so a change to it in one has to be matched in the others.
constexpr std::string_view kRfcommPrefix = "rfcomm";

bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string FriendlyName(const TtyNameProps& props) {
    if (props.portName.starts_with(kRfcommPrefix)) {
        return "Standard Serial over Bluetooth link (" + props.portName + ")";
    }
    std::string model = props.modelFromDatabase;
    // The first source with text wins: database model, reported model, serial. Underscores become
    // spaces in the reported model alone, so USB_Serial on ttyUSB0 gives "USB Serial (ttyUSB0)".
    if (model.empty()) {
        model = props.model;
        for (char& c : model) {
            if (c == '_') {
                c = ' ';
            }
        }
    }
    if (model.empty()) {
        model = props.serial;
    }
    if (model.empty()) {
        return {};
    }
    // The port name in parentheses is read back out of the list text (the
    // first "(" to the first ")"), so the model shows its own as brackets.
    for (char& c : model) {
        if (c == '(') {
            c = '[';
        } else if (c == ')') {
            c = ']';
        }
    }
    return model + " (" + props.portName + ")";
}

std::string PortDescription(std::string_view friendlyName, std::string_view portName) {
    if (friendlyName.empty()) {
        friendlyName = portName;
    }
    std::size_t open = friendlyName.find(" (");
    // A text that starts with " (" is kept whole, since cutting there would leave nothing.
    if (open != std::string_view::npos && open > 0 && friendlyName.ends_with(')')) {
        return std::string(friendlyName.substr(0, open));
    }
    return std::string(friendlyName);
}

bool IsSafeNamePart(std::string_view text) {
    return !text.empty() && text.find('/') == std::string_view::npos &&
           text.find('\\') == std::string_view::npos && text.find("..") == std::string_view::npos;
}

bool IsPlainPortName(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        if (!IsAsciiAlnum(c) && c != '_') {
            return false;
        }
    }
    return true;
}

int PortNameFromListText(std::string_view listText, std::string& name) {
    name.clear();
    std::size_t open = listText.find('(');
    std::size_t close = listText.find(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return kListTextNoName;
    }
    name = std::string(listText.substr(open + 1, close - open - 1));
    // A rejected name stays in `name`. "Dev (ttyUSB0)" has its parentheses at 4 and 12, which
    // yields ttyUSB0; "()" yields an empty, hence bad, name.
    return IsPlainPortName(name) ? kListTextOk : kListTextBadName;
}

}  // namespace pcdev
