// userbox.h - the message boxes of the production records, all through
// pl::ShowUserMessage (the window layer installs its modal box behind it,
// tests record the texts). Call them with no lock of this library held: the
// box waits for the operator. Texts are CP936.
#pragma once

#include <string_view>

// OK box with the program's name as caption, as the framework's boxes have.
void ShowRecordBox(std::string_view text);
// OK box with the caption "警告".
void ShowWarningBox(std::string_view text);
