// The production records' message boxes (see userbox.h).
#include "userbox.h"

#include <string>

#include "pl/process.h"
#include "pl/usermessage.h"

namespace {

// Shows OK boxes captioned with a fixed warning or the program's name: "tool.exe" gives "tool",
// while a name whose last dot comes first stays whole.
std::string ProgramCaption() {
    std::string name = pl::GetExeFileName();
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

void ShowRecordBox(std::string_view text) {
    pl::ShowUserMessage(text, ProgramCaption(), pl::MB_OK);
}

void ShowWarningBox(std::string_view text) {
    pl::ShowUserMessage(text, "警告", pl::MB_OK);
}
