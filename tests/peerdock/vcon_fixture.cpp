// vcon_fixture.cpp - see vcon_fixture.h.
#include "vcon_fixture.h"

#include <chrono>
#include <cstring>

#include "llist.h"
#include "soup.h"
#include "soup_session.h"
#include "vcon.h"
#include "vcon_tunnel.h"

namespace pdtest {

std::string VconHeader(int id, size_t length) {
    // The length counts the payload alone, not the header or its NUL. The NUL is added as a
    // one-character string because appending a "\0" literal would add nothing.
    return "<SOUP version=\"1.1\"><vcon cmd=\"data\" id=\"" + std::to_string(id) + "\" length=\"" +
           std::to_string(length) + "\"/></SOUP>" + std::string(1, '\0');
}

// A unit that is not a vcon message is still taken off the client, so a later call cannot see it.
bool NextVcon(pdclient::LtcpClient* client, pdclient::VconMessage* out, int ms) {
    pdclient::PeerUnit unit;
    return NextUnit(client, &unit, ms) && pdclient::ParseVconMessage(unit, out);
}

// Appends to joined and sizes without clearing them, and bytes already in joined count towards n,
// so clear both before reusing them.
bool ReadVconBytes(pdclient::LtcpClient* client, int id, size_t n, std::string* joined,
                   std::vector<size_t>* sizes, int ms) {
    // One deadline covers the whole read; each wait gets only the time left.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (joined->size() < n) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        pdclient::VconMessage message;
        if (left <= 0 || !NextVcon(client, &message, static_cast<int>(left)) || message.id != id) {
            return false;
        }
        *joined += message.payload;
        sizes->push_back(message.payload.size());
    }
    // The last message can overshoot: with n 5, payloads of 3 and 4 bytes join to 7 and give
    // false.
    return joined->size() == n;
}

bool NextBubble(pdclient::LtcpClient* client, int id, pdclient::BubbleFrame* out, int ms) {
    pdclient::VconMessage message;
    return NextVcon(client, &message, ms) && message.id == id &&
           pdclient::ParseBubbleFrame(message.payload, out);
}

void VconFixture::TearDown() {
    MediaFixture::TearDown();
    EXPECT_EQ(PdVconRecordsForTest(), 0) << "a vcon record outlived the library";
    EXPECT_EQ(PdVconRelayBuffersForTest(), 0);
}

int VconFixture::OnlySessionWorkers() {
    void* value = LListAt(soup()->sessions(), 0);
    if (value == nullptr) {
        return -1;
    }
    SoupSession* listed;
    // The list element holds a session pointer, which is copied out and used only as a key until
    // the acquire succeeds.
    std::memcpy(&listed, value, sizeof(listed));
    SoupSession* session = SoupSessionAcquireByPointer(soup(), listed);
    if (session == nullptr) {
        return -1;
    }
    // Read before the release, while the reference is still held.
    int workers = session->Workers.load();
    SoupSessionRelease(session);
    return workers;
}

void VconFixture::Send(pdclient::LtcpClient* client, const std::string& request) {
    EXPECT_TRUE(client->SendFrame(request));
}

}  // namespace pdtest
