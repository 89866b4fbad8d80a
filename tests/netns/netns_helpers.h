// Shared pieces of the network namespace tests: a camera namespace with a
// discovery responder, and waits on the responder's datagram log.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camsim/discovery.h"
#include "camsim/state.h"
#include "qvtest/netns_lab.h"

namespace nstest {

// A simulated camera answering discovery inside its own namespace.
struct Camera {
    camsim::CameraState state;
    std::unique_ptr<camsim::DiscoveryResponder> responder;

    // Opens the responder from a thread inside `ns`; 0 or an errno value.
    int Open(const std::string& ns, const std::string& address) {
        responder = std::make_unique<camsim::DiscoveryResponder>(state);
        int rc = -1;
        if (!qvtest::NetnsLab::RunIn(ns, [&] { rc = responder->Open(address); })) {
            return -1;
        }
        return rc;
    }
    camsim::DatagramLog& Log() { return responder->Log(); }
};

inline camsim::Identity MakeIdentity(const std::string& cloudId, const std::string& deviceId) {
    camsim::Identity id;
    id.cloudId = cloudId;
    id.deviceId = deviceId;
    return id;
}

// Waits (real time) until `ready` holds for the log's datagrams.
inline bool WaitUntil(
    camsim::DatagramLog& log,
    const std::function<bool(const std::vector<camsim::DiscoveryDatagram>&)>& ready,
    int timeoutMs = 5000) {
    for (int waited = 0; waited <= timeoutMs; waited += 100) {
        const std::vector<camsim::DiscoveryDatagram> now = log.Snapshot();
        if (ready(now)) {
            return true;
        }
        log.WaitForCount(now.size() + 1, 100);
    }
    return ready(log.Snapshot());
}

inline int CountRaw(const std::vector<camsim::DiscoveryDatagram>& all, const std::string& raw,
                    uint16_t port = 0) {
    int n = 0;
    for (const auto& d : all) {
        if (d.raw == raw && (port == 0 || d.localPort == port)) {
            ++n;
        }
    }
    return n;
}

}  // namespace nstest
