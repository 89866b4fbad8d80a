// p2p_client.h - a peer client that reaches a device through the cloud: it
// asks the cloud's broker for the device, punches toward it from its own
// engine port, follows the device's punches, and connects a stream
// directly; when no direct stream comes up in time it asks for a relay
// channel and joins it at the relay server. Over the stream it sends SOUP
// messages and collects the replies.
//
// The broker's messages are pdcloud's (fake_cloud.h): 20101 asks for the
// device, 21101 answers with its public address and the attempt's random,
// 20011 asks for a relay, 21011 names the relay server and channel, 21100
// refuses. The client's punch is the device's 31101; the device's punches
// (30101) tell where the device really is.
//
// Lab guard: the client aims datagrams wherever the broker says. Outside
// loopback it runs only inside the network namespace of a NAT lab: the
// environment variable P2PLAB_NETNS must name that namespace ("p2plab..."),
// and this process must be in it. A process started with P2PLAB_NETNS set
// is held to it in every mode.
//
// One attempt per call; the engine and its thread live inside the call.
#ifndef PDCLIENT_P2P_CLIENT_H
#define PDCLIENT_P2P_CLIENT_H

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pdclient {

struct P2pOptions {
    sockaddr_in cloud{};    // the broker
    std::string device_id;  // the device's cloud ID
    int direct_ms = 6000;   // punching and the direct stream, at most
    int total_ms = 15000;   // the whole attempt, at most
    // SOUP texts sent one by one once the stream is up, each waiting for
    // its reply.
    std::vector<std::string> messages;
    // Progress lines ("p2p: ...") as they happen; may be empty.
    std::function<void(const std::string&)> log;
};

struct P2pResult {
    bool ok = false;
    std::string path;  // "direct" or "relay" once a stream came up
    int64_t ms = 0;    // from the first request to the last reply
    std::vector<std::string> replies;
    std::string error;  // why it failed
    uint32_t random = 0;
    int punches_sent = 0;
    int punches_received = 0;
};

// Runs one attempt: true when every message got its reply over a stream.
bool RunP2p(const P2pOptions& options, P2pResult* result);

// The lab guard for a peer that aims at cloud_ip (network order): true when
// it may run here, else false with the reason.
bool LabGuardAllows(uint32_t cloud_ip, std::string* why);

}  // namespace pdclient

#endif  // PDCLIENT_P2P_CLIENT_H
