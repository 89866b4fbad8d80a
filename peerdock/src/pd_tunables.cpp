// pd_tunables.cpp - see pd_tunables.h.
#include "pd_tunables.h"

#include <time.h>

#include <atomic>

namespace {

// Each default stays in a constant apart from its atomic, so a setter can restore it after a test
// has stored something else.
constexpr uint16_t kCloudPort = 60101;
constexpr uint16_t kStunPort = 3478;
constexpr uint16_t kSvrListPort = 80;

// Divisor for PdScaledMs. It starts at 1 and its setter stores nothing lower, so the division
// there never meets zero.
std::atomic<int32_t> g_scale{1};
std::atomic<uint16_t> g_cloud_port{kCloudPort};
std::atomic<uint16_t> g_stun_port{kStunPort};
std::atomic<uint16_t> g_list_port{kSvrListPort};

constexpr int64_t kHolePassMs = 100;
constexpr int64_t kTurnPassMs = 1000;
constexpr int64_t kDiscoverWaitMs = 1000;
constexpr uint16_t kDiscoverPort = 9014;

constexpr int64_t kLoginLimitMs = 30000;
std::atomic<int64_t> g_login_limit_ms{kLoginLimitMs};

std::atomic<bool> g_loopback_peers{false};

// These atomics are constant-initialized, so static constructors elsewhere already read the
// defaults.
std::atomic<int64_t> g_hole_pass_ms{kHolePassMs};
std::atomic<int64_t> g_turn_pass_ms{kTurnPassMs};
std::atomic<int64_t> g_discover_wait_ms{kDiscoverWaitMs};
std::atomic<uint16_t> g_discover_port{kDiscoverPort};

}  // namespace

// The cast comes before the multiplication to keep it in 64 bits even where time_t is narrower.
// Nanoseconds are truncated: 5 s and 999999999 ns give 5999.
int64_t PdMonotonicMs() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Integer division drops the remainder: 100 ms at scale 30 gives 3. At scale 200 it gives 0, which
// is raised to 1, as is a zero or negative ms.
int64_t PdScaledMs(int64_t ms) {
    int64_t scaled = ms / g_scale.load(std::memory_order_relaxed);
    return scaled > 0 ? scaled : 1;
}

// Relaxed order is enough here and in the other getters: each value stands alone and publishes no
// other data.
uint16_t PdCloudDefaultPort() {
    return g_cloud_port.load(std::memory_order_relaxed);
}

uint16_t PdStunDefaultPort() {
    return g_stun_port.load(std::memory_order_relaxed);
}

uint16_t PdSvrListPort() {
    return g_list_port.load(std::memory_order_relaxed);
}

void PdSetTimeScaleForTest(int32_t divisor) {
    g_scale.store(divisor > 1 ? divisor : 1);
}

void PdSetCloudDefaultPortForTest(uint16_t port) {
    g_cloud_port.store(port != 0 ? port : kCloudPort);
}

void PdSetStunDefaultPortForTest(uint16_t port) {
    g_stun_port.store(port != 0 ? port : kStunPort);
}

void PdSetSvrListPortForTest(uint16_t port) {
    g_list_port.store(port != 0 ? port : kSvrListPort);
}

int64_t PdHolePassMs() {
    return g_hole_pass_ms.load(std::memory_order_relaxed);
}

int64_t PdTurnPassMs() {
    return g_turn_pass_ms.load(std::memory_order_relaxed);
}

int64_t PdDiscoverWaitMs() {
    return g_discover_wait_ms.load(std::memory_order_relaxed);
}

uint16_t PdDiscoverPort() {
    return g_discover_port.load(std::memory_order_relaxed);
}

void PdSetHolePassMsForTest(int64_t ms) {
    g_hole_pass_ms.store(ms >= 1 ? ms : kHolePassMs);
}

void PdSetTurnPassMsForTest(int64_t ms) {
    g_turn_pass_ms.store(ms >= 1 ? ms : kTurnPassMs);
}

void PdSetDiscoverWaitMsForTest(int64_t ms) {
    g_discover_wait_ms.store(ms >= 1 ? ms : kDiscoverWaitMs);
}

// The parameter is wider than a port so that -1 can differ from 0. The range is tested before the
// cast, since 65536 would otherwise wrap to 0, the system's choice.
void PdSetDiscoverPortForTest(int32_t port) {
    g_discover_port.store(port >= 0 && port <= 65535 ? static_cast<uint16_t>(port) : kDiscoverPort);
}

int64_t PdLoginLimitMs() {
    return g_login_limit_ms.load(std::memory_order_relaxed);
}

void PdSetLoginLimitMsForTest(int64_t ms) {
    g_login_limit_ms.store(ms >= 1 ? ms : kLoginLimitMs);
}

bool PdLoopbackPeersAllowed() {
    return g_loopback_peers.load(std::memory_order_relaxed);
}

// No argument means "default" here; a test that passed true must pass false to undo it.
void PdSetLoopbackPeersForTest(bool allow) {
    g_loopback_peers.store(allow);
}
