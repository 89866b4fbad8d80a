// The stream request and the reply head, over memory byte sources: the bytes
// a camera sees, and every way a reply head can fail without reading past
// its 1023 bytes.
#include <gtest/gtest.h>

#include <string>

#include "camsim/livestream.h"
#include "stream/streamrequest.h"

namespace {

using qvstream::MemoryByteSource;

// The empty line at the end belongs to the body: 9 + 48 + 2 = 59 bytes, the number sent as
// Content-Length.
const std::string kBody = "Cseq: 1\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n";

std::string Credential() {
    return "YWRtaW46dHN0LXB3";  // Base64 of "admin:tst-pw"
}

TEST(StreamRequest, BytesAsTheCameraReadsThem) {
    struct Case {
        const char* name;
        int subStream;
        const char* channel;
    } cases[] = {{"main stream", 0, "11"}, {"sub-stream", 1, "12"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryByteSource socket("");
        // At 7 bytes a call the 271 bytes need at least 39 sends, so a sender that ignored the
        // returned count would lose or repeat bytes.
        socket.SetSendLimit(7);  // partial sends are continued
        ASSERT_EQ(qvstream::SendStreamRequest(socket, c.subStream, Credential()), 0);
        const std::string expected =
            std::string("GET /livestream/") + c.channel +
            "?action=play&media=video_audio_data HTTP/1.1\r\n"
            "Host: abc\r\nUser-Agent: VORN Linemark\r\nConnection: Keep-Alive\r\n"
            "Cache-Control: no-cache\r\nAuthorization: Basic " +
            Credential() + "\r\nContent-Length: 59\r\n\r\n" + kBody;
        EXPECT_EQ(socket.Sent(), expected);
        // 212 bytes of head, 16 of them the credential, and 59 of body. The fixed totals also
        // catch an edit made alike to the expected text and the sender.
        EXPECT_EQ(socket.Sent().size(), 271u);
        EXPECT_EQ(kBody.size(), 59u);
    }
}

// A lone line feed is refused as well as CR LF. The third string gives its length, 9, because
// without it the constructor would stop at the NUL and pass a harmless "YWRt".
TEST(StreamRequest, CredentialWithLineBreakOrNulIsNotSent) {
    // A credential that could add header lines of its own never leaves.
    for (std::string bad : {std::string("YWRt\r\nX-Evil: 1"), std::string("YWRt\naW4="),
                            std::string("YWRt\0aW4=", 9)}) {
        MemoryByteSource socket("");
        EXPECT_EQ(qvstream::SendStreamRequest(socket, 0, bad), -1);
        EXPECT_TRUE(socket.Sent().empty());
    }
}

TEST(StreamRequest, FailedSendReturnsMinusOne) {
    MemoryByteSource socket("");
    socket.FailSends(true);
    // Capture has to start before the call and end with GetCapturedStdout, which also restores
    // stdout. The comparison covers all the output, so the message must appear exactly once.
    testing::internal::CaptureStdout();
    EXPECT_EQ(qvstream::SendStreamRequest(socket, 0, Credential()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "RequestStreamCommand send error \n");
}

// An empty video name gives a description without an m=video line, which the table uses for the
// row that keeps the flag.
std::string Head(camsim::LiveHead head, const std::string& video = "H264") {
    camsim::LiveStreamScript s;
    s.head = head;
    s.videoCodec = video;
    return camsim::LiveStream::Head(s);
}

// The flag has three outcomes: 1 when "H265" follows m=video, 0 when m=video comes without it, and
// unchanged when there is no m=video. Success needs two empty lines, one ending the HTTP head and
// one ending the description.
TEST(StreamReplyHead, Table) {
    // 24 bytes plus 1100 make 1124, so the 1023-byte limit is reached with only the first empty
    // line seen.
    const std::string padded = "HTTP/1.1 200 OK\r\n\r\nv=0\r\n" + std::string(1100, 'a');
    struct Case {
        const char* name;
        std::string bytes;
        int endResult;
        int32_t flagBefore;
        int result;
        int32_t flagAfter;
    } cases[] = {
        {"200 with H.265 description", Head(camsim::LiveHead::Ok, "H265"), 0, 0, 0, 1},
        {"200 with H.264 description", Head(camsim::LiveHead::Ok, "H264"), 0, 1, 0, 0},
        {"no m=video keeps the flag", Head(camsim::LiveHead::Ok, ""), 0, 1, 0, 1},
        {"H265 before m=video does not count",
         "HTTP/1.1 200 OK\r\nX: H265\r\n\r\nm=video 0 RTP/AVP 96\r\n\r\n", 0, 1, 0, 0},
        {"h265 in lower case is not H.265",
         "HTTP/1.1 200 OK\r\n\r\nm=video 0 RTP/AVP 97\r\na=rtpmap:97 h265/90000\r\n\r\n", 0, 1, 0,
         0},
        {"404 fails at the first line", Head(camsim::LiveHead::NotFound), 0, 0, -1, 0},
        {"one empty line then close", Head(camsim::LiveHead::OneEmptyLine), 0, 0, -1, 0},
        {"one empty line then error", Head(camsim::LiveHead::OneEmptyLine), -1, 0, -1, 0},
        {"1023 bytes without the second empty line", padded, 0, 0, -1, 0},
        {"empty reply", "", 0, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryByteSource socket(c.bytes, c.endResult);
        // Starting from the opposite value in the first two rows shows that the flag is really
        // written, not merely left as it was.
        int32_t flag = c.flagBefore;
        EXPECT_EQ(qvstream::ReadStreamReplyHead(socket, flag), c.result);
        EXPECT_EQ(flag, c.flagAfter);
        EXPECT_LE(socket.BytesRead(), 1023u);
    }
}

TEST(StreamReplyHead, StopsAtTheSecondEmptyLine) {
    // The packets that follow the head belong to the packet reader.
    const std::string head = Head(camsim::LiveHead::Ok);
    const std::string bytes = head + "PACKETS";
    MemoryByteSource socket(bytes);
    int32_t flag = 0;
    ASSERT_EQ(qvstream::ReadStreamReplyHead(socket, flag), 0);
    // One byte read too many would take the "P" away from the packet reader, which would then
    // parse every head from the wrong position.
    EXPECT_EQ(socket.BytesRead(), head.size());
}

TEST(StreamReplyHead, OversizeHeadReadsNoMoreThan1023Bytes) {
    const std::string head = Head(camsim::LiveHead::Oversize);
    MemoryByteSource socket(head);
    int32_t flag = 0;
    EXPECT_EQ(qvstream::ReadStreamReplyHead(socket, flag), -1);
    // Exact equality shows that the reader went up to its limit and failed there, not at an
    // earlier line.
    EXPECT_EQ(socket.BytesRead(), 1023u);
}

}  // namespace
