// settings/texthelpers.h - the program folder, the model-name rule and the
// whole-text conversions between UTF-8 and GBK.
//
// A leaf library: it links plcore only, so every subsystem may use it. All
// four functions are reentrant and may be called from any thread (the device
// manager's upload thread does).
//
//  - GetModuleDir(buf, size) zero-fills the buffer, copies at most size-1
//    bytes of the program's path (so the text always ends with a NUL), then
//    cuts it at its last separator ('\' or '/', never a GBK trail byte): the
//    folder without a trailing separator. A path without separator gives the
//    empty text. Returns buf.
//  - IsValidModelName: after CString white space is trimmed, only 'A'-'Z',
//    'a'-'z', '0'-'9' and '-' are allowed; an empty name is valid (callers
//    that need one check that themselves).
//  - Utf8ToGbk / GbkToUtf8 replace the target with the converted source: a
//    character the target lacks becomes "?", a malformed sequence becomes
//    U+FFFD first ("?" in GBK), an empty source gives an empty target.
//  - Utf8CutLength: where a UTF-8 text read into a buffer of maxBytes+1
//    bytes is cut: at most maxBytes, never inside a character (a cut
//    character would come out of Utf8ToGbk as a stray "?"). A text that is
//    no UTF-8 at the cut is cut at maxBytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "pl/utf8.h"

char* GetModuleDir(char* buf, size_t size);
std::string GetModuleDir();

bool IsValidModelName(std::string_view name);

void Utf8ToGbk(const pl::Utf8String& src, std::string& dst);
void GbkToUtf8(std::string_view src, pl::Utf8String& dst);

size_t Utf8CutLength(std::string_view utf8, size_t maxBytes);
