// qvtest/echostub.h - an echo sender for the session's ping that answers
// at once (or, with `answer` false, times out) and counts what it was sent.
// Safe to share between the test and the session's threads.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/icmpping.h"

namespace sessiontest {

class EchoStub : public IEchoSender {
  public:
    bool Ready() const override { return true; }
    int SendEcho(std::uint32_t, pl::DWORD, EchoReply& reply) override {
        sent.fetch_add(1);
        const bool answers = answer.load();
        reply.status = answers ? kIpSuccess : kIpReqTimedOut;
        reply.rttMs = answers ? 1 : 0;
        return answers ? 1 : 0;
    }

    std::atomic<int> sent{0};
    std::atomic<bool> answer{true};
};

}  // namespace sessiontest
