// lan_discover.h - the LAN discovery request of a peer client: one UDP
// datagram to a device's discovery port (by broadcast or directly) and the
// replies that come back within a wait.
#ifndef PDCLIENT_LAN_DISCOVER_H
#define PDCLIENT_LAN_DISCOVER_H

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pdclient {

// The port devices listen on.
constexpr uint16_t kDiscoverPort = 9014;

struct DiscoverAnswer {
    sockaddr_in from{};
    std::string text;
};

// "<SOUP version=\"1.0\"><Discover taviid=\"...\" ... /></SOUP>"; the
// optional attributes ask for the two capabilities.
std::string DiscoverRequest(const std::string& taviid, bool remote_playback = false,
                            bool remote_setup = false);

// Most replies one request keeps: any host of the network may answer, as
// often as it likes.
constexpr size_t kMaxDiscoverAnswers = 256;

// Sends request to ip:port (broadcast allowed) and collects the replies
// that come within wait_ms, the first kMaxDiscoverAnswers of them (later
// ones are read and dropped): false when the request could not be sent.
bool Discover(const std::string& ip, uint16_t port, const std::string& request, int wait_ms,
              std::vector<DiscoverAnswer>* answers);

}  // namespace pdclient

#endif  // PDCLIENT_LAN_DISCOVER_H
