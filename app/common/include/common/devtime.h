// common/devtime.h - small text helpers of the device functions: camera
// time values as text and back, and a byte cut that keeps GBK characters
// whole. Reentrant; local time follows the process's TZ (Asia/Shanghai on
// the stations).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// "%04d-%02d-%02d %02d-%02d-%02d" of the local time of `seconds` since 1970
// (dashes in the time part too, as the camera's file names want); "" for a
// negative value or one the system cannot break down.
std::string DeviceTimeToText(int64_t seconds);

// The local time value of a camera time as its time request returns it, a
// date-time in double quotes: "\"2024-06-03 09:00:00\"" (year at characters
// 1-4, month 6-7, day 9-10, hour 12-13, minute 15-16, second 18-19, each
// read as its leading digits). -1 for an empty text, for a text too short
// for those positions, and when the system cannot make a time of it.
int64_t ParseQuotedDeviceTime(std::string_view text);

// Keeps `count` bytes of `text` from `start`, one more when the last kept
// byte is the lead byte of a two-byte GBK character, so no character is cut
// in half. Never reads or keeps past the end of the text; a start past the
// end leaves the empty text.
void CutTextBytes(std::string& text, size_t start, size_t count);
