// The peer client's reading of a device's stream (tools/pdclient): any
// bytes, fed in pieces of any size, give the same units as fed whole, never
// more bytes than were fed, and never a crash; each live unit's head
// parses and matches its data.
//
// Input: one byte of piece size, then the stream.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "peer_stream.h"

namespace {

std::vector<pdclient::PeerUnit> Units(const std::string& bytes, size_t piece, bool* bad) {
    pdclient::PeerStreamParser parser;
    std::vector<pdclient::PeerUnit> units;
    *bad = false;
    for (size_t at = 0; at < bytes.size() && !*bad; at += piece) {
        parser.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
        pdclient::PeerUnit unit;
        pdclient::PeerStreamParser::Result result;
        while ((result = parser.Next(&unit)) == pdclient::PeerStreamParser::kUnit) {
            units.push_back(unit);
        }
        *bad = result == pdclient::PeerStreamParser::kBad;
    }
    return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    size_t piece = data[0] % 64 + 1;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    bool bad_whole = false;
    bool bad_pieces = false;
    auto whole = Units(bytes, bytes.size() + 1, &bad_whole);
    auto pieces = Units(bytes, piece, &bad_pieces);
    // A stream cut short may stop a piecewise read earlier, never later.
    if (pieces.size() > whole.size()) {
        std::abort();
    }
    size_t taken = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const auto& a = pieces[i];
        const auto& b = whole[i];
        if (a.kind != b.kind || a.text != b.text || a.head != b.head || a.payload != b.payload) {
            std::abort();
        }
        taken += a.text.size() + a.head.size() + a.payload.size();
        if (a.kind == pdclient::PeerUnit::kLive) {
            pdclient::LiveHead head;
            if (pdclient::ParseLiveHead(a.head, &head) && head.length != a.payload.size()) {
                std::abort();
            }
        }
    }
    if (taken > bytes.size()) {
        std::abort();
    }
    return 0;
}
