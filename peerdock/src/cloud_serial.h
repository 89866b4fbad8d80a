// cloud_serial.h - the cloud serial sent at every login.
//
// The cloud knows a device by a serial text derived from its serial number.
// The makers' derivation lives in a closed library that this build does not
// have and never loads; the default derivation is the identity (the serial
// number itself, at most 127 characters). Called by the alive thread before
// each login.
#ifndef PEERDOCK_CLOUD_SERIAL_H
#define PEERDOCK_CLOUD_SERIAL_H

#include <cstddef>

constexpr size_t kCloudSerialSize = 128;

// Fills out (kCloudSerialSize bytes) with a terminated cloud serial.
void RzECloud(const char* serial, char* out);

// Test hook: the derivation (null = the identity). It gets a terminated
// serial of at most 127 characters and must leave a terminated text in out.
void RzECloudSetForTest(void (*fn)(const char* serial, char* out));

#endif  // PEERDOCK_CLOUD_SERIAL_H
