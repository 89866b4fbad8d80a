// common/urlencode.h - percent-encoding of query and form values.
//
// The one way the station puts an outside value (a device ID, a serial, a
// MAC, an operator's entry) into a query string or a form body, so that the
// value cannot add a parameter or end the request target. Callers encode
// each value, never a whole query; signs and check codes are computed over
// the raw values. Reentrant.
#pragma once

#include <string>
#include <string_view>

// RFC 3986 unreserved characters (A-Z a-z 0-9 - . _ ~) stay; every other
// byte, GBK bytes included, becomes %XX with upper-case hex digits.
std::string PercentEncode(std::string_view value);
