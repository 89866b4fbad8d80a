// session/uppercopy.h - the bounded upper-case copy of the factory
// handshake's verify text (the sessions' and the main window's handshake).
#pragma once

#include <cstddef>

// Copies the first `length` bytes of `source` into `destination` and ends
// it with a NUL; of those bytes only 'a'..'z' become capitals, every other
// byte (digits, signs, capitals, bytes above 127) stays. `destination`
// holds at least `length` + 1 bytes; `source` at least `length`. Appending
// a second text means passing the position behind the first one.
void ToUpperCopy(const char* source, std::size_t length, char* destination);
