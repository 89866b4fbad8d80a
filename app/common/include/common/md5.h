// common/md5.h - MD5 (RFC 1321) with the station's wrappers.
//
// Used for the signatures of platform and factory-server requests, the
// discovery protocol's checksum and the checksum of voice files sent to
// cameras. All state lives in the caller's context or in locals, so every
// function may run on any thread at any time (two MD5File calls at once
// included).
//
// These are C++ functions on a context type of our own on purpose: libmd,
// which Qt's X11 libraries pull in through libXdmcp and libbsd, exports C
// functions named MD5Init/MD5Update/MD5Final/MD5File with other signatures,
// and OpenSSL declares MD5_CTX. Mangled C++ names cannot collide with them.
//
// Output forms: MD5DigestToHex and Md5HexString give 32 upper-case hex
// digits and a NUL; MD5File gives 32 lower-case digits and a NUL (the usual
// form of an md5sum). Output buffers hold at least 33 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct MD5Context {
    uint32_t count[2];  // bits hashed so far, low word first
    uint32_t state[4];
    unsigned char buffer[64];
};

void MD5Init(MD5Context* ctx);
void MD5Update(MD5Context* ctx, const unsigned char* data, size_t count);
void MD5Final(MD5Context* ctx, unsigned char digest[16]);

void MD5DigestToHex(const unsigned char digest[16], char out[33]);
void Md5HexString(const char* text, char out[33]);
std::string Md5HexString(std::string_view bytes);
// The digest of the bytes as 32 lower-case hex digits (the factory
// interface's verify text).
std::string Md5HexLower(std::string_view bytes);

// 0 with the file's digest in `out`; -1 when the file cannot be opened for
// reading or its size cannot be taken as a signed 32-bit value (files of
// 2 GiB or more), `out` then untouched. Only the bytes present when the size
// was taken are hashed. `path` is CP936 with either separator.
int MD5File(const char* path, char out[33]);
