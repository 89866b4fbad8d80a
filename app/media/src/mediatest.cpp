/*
 * Process-wide atomic test hooks: tests arm them, and the decoders' Create calls use up armed
 * failures and count successful opens.
 */
#include "media/mediatest.h"

#include <atomic>

namespace media::test {
namespace {
std::atomic<int> g_failCreates{0};
std::atomic<int> g_opens{0};
std::atomic<bool> g_hideAac{false};
}  // namespace

void FailNextVideoCreates(int n) {
    g_failCreates = n;
}
int VideoOpenCount() {
    return g_opens;
}
void ResetVideoOpenCount() {
    g_opens = 0;
}
void HideAacDecoder(bool hide) {
    g_hideAac = hide;
}

bool TakeVideoCreateFailure() {
    int n = g_failCreates.load();
    while (n > 0) {
        // A failed exchange reloads n, so concurrent callers never take the same armed failure
        // twice.
        if (g_failCreates.compare_exchange_weak(n, n - 1)) {
            return true;
        }
    }
    return false;
}
void CountVideoOpen() {
    ++g_opens;
}
bool AacDecoderHidden() {
    return g_hideAac;
}

}  // namespace media::test
