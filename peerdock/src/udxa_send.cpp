// udxa_send.cpp - sending on a stream with the engine's back-pressure.
#include "pd_clock.h"
#include "pd_log.h"
#include "pd_tunables.h"
#include "udx/fastudx.h"
#include "udxa.h"

namespace {

constexpr int32_t kSendLimitMs = 10000;
// Pause between two attempts while the stream takes nothing.
constexpr int32_t kRetryMs = 10;

// Offers the same whole block until Send or SendMsg returns non-zero, so data must stay valid and
// unchanged for the entire call.
bool SendUntil(IUdxTcp* stream, const void* data, int32_t len, bool as_message, int32_t limit_ms,
               const std::atomic<uint8_t>* running) {
    if (stream == nullptr || data == nullptr) {
        if (as_message) {
            PD_LOGE("UdxaSendMsg err:nil args!");
        } else {
            PD_LOGE("UdxaSend Err:nil args!");
        }
        return false;
    }
    int64_t start = PdMonotonicMs();
    // Tested before each attempt: a limit of 0 sends nothing, and a cleared running flag is
    // noticed only after the current wait.
    while (stream->GetSocket() != 0 && PdMonotonicMs() - start < limit_ms &&
           (running == nullptr || running->load() != 0)) {
        int32_t taken = as_message ? stream->SendMsg(data, len) : stream->Send(data, len);
        if (taken != 0) {
            return true;
        }
        IUdxWaiter* waiter = stream->GetWaiter();
        if (waiter != nullptr) {
            waiter->Wait(kRetryMs);
        } else {
            // Without a waiter, this sleep keeps the loop from spinning on a full stream.
            PdPauseMs(kRetryMs);
        }
    }
    // A closed socket, an elapsed limit and a cleared flag all end here with the same false.
    if (as_message) {
        PD_LOGE("udxaSendMsg occurs disconnect");
    } else {
        PD_LOGE("udxaSend occurs disconnect");
    }
    return false;
}

}  // namespace

// Uses limit_ms as given, unscaled; the null flag leaves only the socket and the limit to end the
// retries.
bool UdxaSendWithin(IUdxTcp* stream, const void* data, int32_t len, bool as_message,
                    int32_t limit_ms) {
    return SendUntil(stream, data, len, as_message, limit_ms, nullptr);
}

bool UdxaSendWhile(IUdxTcp* stream, const void* data, int32_t len, bool as_message,
                   const std::atomic<uint8_t>* running) {
    return SendUntil(stream, data, len, as_message, static_cast<int32_t>(PdScaledMs(kSendLimitMs)),
                     running);
}

// May block the calling thread for up to the scaled kSendLimitMs.
bool UdxaSend(IUdxTcp* stream, const void* data, int32_t len) {
    return UdxaSendWithin(stream, data, len, false, static_cast<int32_t>(PdScaledMs(kSendLimitMs)));
}

bool UdxaSendMsg(IUdxTcp* stream, const void* data, int32_t len) {
    return UdxaSendWithin(stream, data, len, true, static_cast<int32_t>(PdScaledMs(kSendLimitMs)));
}
