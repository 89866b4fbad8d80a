// vcon_fixture.h - the started library with the media host of the media
// tests, plus what the vcon tests need: a vcon's messages as an LTCP peer
// client reads them, and the session's worker count.
#ifndef PEERDOCK_TESTS_VCON_FIXTURE_H
#define PEERDOCK_TESTS_VCON_FIXTURE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ltcp_client.h"
#include "media_fixture.h"
#include "vcon_client.h"

namespace pdtest {

// The data header of a vcon message, with its NUL.
std::string VconHeader(int id, size_t length);

// The next vcon data message on client: false on a time-out, a close or a
// frame that is none.
bool NextVcon(pdclient::LtcpClient* client, pdclient::VconMessage* out, int ms = 5000);

// Reads vcon messages of id until their payloads hold n bytes: the joined
// payloads and each message's size (false when one does not come).
bool ReadVconBytes(pdclient::LtcpClient* client, int id, size_t n, std::string* joined,
                   std::vector<size_t>* sizes, int ms = 10000);

// The next replay frame of vcon id (false on anything else).
bool NextBubble(pdclient::LtcpClient* client, int id, pdclient::BubbleFrame* out, int ms = 5000);

class VconFixture : public MediaFixture {
  protected:
    void TearDown() override;
    // Workers of the only session, -1 when there is none.
    int OnlySessionWorkers();
    // Sends a request without waiting for anything.
    static void Send(pdclient::LtcpClient* client, const std::string& request);
};

}  // namespace pdtest

#endif  // PEERDOCK_TESTS_VCON_FIXTURE_H
