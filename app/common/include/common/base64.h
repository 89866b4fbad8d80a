// common/base64.h - Base64 (RFC 4648 section 4, '=' padding, no line breaks).
//
// Used for the Basic authorisation of every HTTP request, voice files sent to
// cameras, the serial-number log's lines and uploaded records. All functions
// are reentrant.
//
// Buffer forms take the output capacity, and never write past it:
//  - Base64Encode needs 4 * ceil(count / 3) + 1 bytes; with less it writes
//    the empty text (when capacity > 0) and still returns `out`.
//  - Base64Decode returns the number of bytes decoded, or -1 (nothing
//    written) when they would not fit in `capacity`.
// Decoding works group by group of four characters and stops, keeping the
// complete bytes decoded so far, at the first of:
//  - the end of the text (a NUL, or the end of the view);
//  - '=' as a group's third character (1 byte from that group) or fourth
//    (2 bytes); text after a padded group is ignored;
//  - any character outside the alphabet (also '=' earlier in a group): a
//    group cut after 2 or 3 characters yields its 1 or 2 complete bytes.
// So well-formed text decodes exactly; unpadded text decodes what it holds;
// garbage decodes a prefix. Nothing is ever read past the NUL.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

char* Base64Encode(const unsigned char* data, char* out, size_t count, size_t capacity);
int Base64Decode(const char* text, unsigned char* out, size_t capacity);

std::string Base64Encode(std::string_view bytes);
std::string Base64Decode(std::string_view text);

// Bytes needed by the buffer forms.
constexpr size_t Base64EncodedSize(size_t count) {
    return (count + 2) / 3 * 4 + 1;
}
constexpr size_t Base64DecodedMax(size_t textLength) {
    return (textLength + 3) / 4 * 3;
}
