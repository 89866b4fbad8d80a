// remote_setup.h - the data of a "RemoteSetup" vcon: each block goes to the
// host's OnRemoteSetup, and the host's answer goes back as vcon data.
//
// The host writes its answer into an output area of kRemoteSetupOut bytes
// and returns its length n: for 0 <= n <= kRemoteSetupOut the peer gets one
// message, the vcon data header (id, n) and the n bytes, by the reply rule
// (soup_msg.h) while the session runs; any other n, or a host without
// OnRemoteSetup, sends nothing.
//
// Runs on the session's receive path; calls OnRemoteSetup there.
#ifndef PEERDOCK_REMOTE_SETUP_H
#define PEERDOCK_REMOTE_SETUP_H

#include <cstddef>
#include <cstdint>

struct SoupVcon;

// The working buffer: 256 bytes for the header, then the output area.
constexpr size_t kRemoteSetupBuf = 4096;
constexpr size_t kRemoteSetupHead = 256;
constexpr int32_t kRemoteSetupOut = static_cast<int32_t>(kRemoteSetupBuf - kRemoteSetupHead);

// 0, or -1 when vcon is missing or memory ran out.
int do_remote_setup_relay(SoupVcon* vcon, const void* data, int32_t len);

#endif  // PEERDOCK_REMOTE_SETUP_H
