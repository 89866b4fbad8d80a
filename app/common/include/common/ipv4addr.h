// common/ipv4addr.h - IPv4 address texts and the rule for a usable host
// address, shared by discovery (which local addresses search) and the
// re-addressing of cameras; also the checks a value passes before it may go
// into a camera's set-up command line.
//
// Numbers are in host byte order (a.b.c.d is a<<24 | b<<16 | c<<8 | d).
// All functions are pure and reentrant.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A usable unicast host address. Not usable: a is 0 or at least 224; b, c
// and d all 0 or all 255; a is 127; 169.254.x.x; d is 0 or 255.
bool IsValidHostIPv4(std::uint32_t hostOrder);

// Strict dotted quad: four decimal numbers 0-255 of one to three digits,
// separated by single dots, nothing else. false leaves `out` unchanged.
bool ParseDottedIPv4(std::string_view text, std::uint32_t& out);
// "a.b.c.d".
std::string FormatIPv4(std::uint32_t hostOrder);

// Values for a camera's set-up command line ("netconf set -ipaddr %s ...").
// A MAC address is six pairs of hexadecimal digits separated by ':' or '-'.
bool IsMacAddressText(std::string_view text);
// One to five decimal digits with a value of 1 to 65535.
bool IsPortText(std::string_view text);
// No blank, no control byte (below 0x20 or 0x7F); may be empty.
bool IsTokenText(std::string_view text);
// No control byte (CR and LF would end a header line); blanks allowed.
bool IsHeaderValueText(std::string_view text);
