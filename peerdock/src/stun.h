// stun.h - NAT type detection with the binding tests of classic STUN
// (RFC 3489) against one server.
//
// The cloud session's alive thread calls DetectNatType at start, when the
// STUN server's address changes and every 300 seconds, and sends the result
// to the cloud with the login. The detection uses two UDP sockets of its
// own (not the engine's port) and blocks its caller for about a second
// (each 150 ms wait ends on time, however many stray datagrams arrive);
// given a running flag, it gives up (failure) within 150 ms of the flag
// being cleared. Reports go to standard error as "<message>: <error text>".
// It never ends the process.
//
// Classification codes of StunClassify: 2 failure, 3 open (no translation,
// answers from the other address arrive), 4 blocked (no answer to test 1),
// 5 full cone, 6 restricted, 7 port restricted, 8 symmetric, 9 firewall (no
// translation, filtered). DetectNatType maps 5-8 to 0-3 and everything else
// (and a server text that does not resolve) to -1.
#ifndef PEERDOCK_STUN_H
#define PEERDOCK_STUN_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "stun_msg.h"

enum StunCode : int32_t {
    kStunFailure = 2,
    kStunOpen = 3,
    kStunBlocked = 4,
    kStunFullCone = 5,
    kStunRestricted = 6,
    kStunPortRestricted = 7,
    kStunSymmetric = 8,
    kStunFirewall = 9,
};

// A STUN server; address and port in host order.
struct StunServer {
    uint32_t addr = 0;
    uint16_t port = 0;
};

// -1, or 0 full cone, 1 restricted, 2 port restricted, 3 symmetric.
int32_t DetectNatType(const char* server, const std::atomic<bool>* running = nullptr);
int32_t StunNatTypeFromCode(int32_t code);

// "host" or "host:port", at most 511 characters. The port after the first
// ':' is decimal; other characters after its digits make it the default
// (3478); a port outside 1024-65534 makes the text invalid. A text that
// starts with a digit is a dotted address; any other is looked up by name
// (blocking; the alive thread always passes a dotted address). False when
// invalid (out then holds 127.0.0.1 and the port read).
bool StunResolveServer(const char* text, StunServer* out);

// The binding tests against server. mapped: in, the local IP for the test
// sockets (0 = any); out, the first mapped address seen. running, when
// given, ends the tests early (code 2) once cleared. The two test sockets
// take a random pair of neighbouring ports in 16384-32768; a pair with a
// port another socket holds is left for another draw.
int32_t StunClassify(const StunServer& server, StunAddr4* mapped,
                     const std::atomic<bool>* running = nullptr);

// A UDP socket bound to port on ip (host order; 0 = any), or -1 with errno
// set (EADDRINUSE: the port is taken).
int StunOpenSocket(uint16_t port, uint32_t ip);
// One datagram to ip:port (host order; port 0 = on a connected socket):
// true when all bytes went.
bool StunSend(int fd, const void* data, size_t len, uint32_t ip, uint16_t port);
// One datagram (at most 2048 bytes) with its sender (host order); *len in:
// the buffer's size, out: the bytes received.
bool StunReceive(int fd, void* buf, size_t* len, uint32_t* ip, uint16_t* port);

// Test hooks. The "is the device behind translation" probe: given the
// mapped IP (host order), 1 behind translation, 0 not; null = the real
// probe (binding a socket to the mapped IP fails when it is not ours).
// Datagrams sent by StunSend since the process started. The 16-bit draws
// that choose the test sockets' port pair; null = the random generator.
void StunSetTranslationProbeForTest(int (*probe)(uint32_t mapped_ip));
long StunDatagramsSentForTest();
void StunSetPortDrawForTest(uint16_t (*draw)());

#endif  // PEERDOCK_STUN_H
