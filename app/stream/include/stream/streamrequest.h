// stream/streamrequest.h - the request that asks a camera for its live
// stream, and the reading of the camera's reply head.
//
// Called on a preview window's stream thread, over its connected socket.
//
// The request (channel 11 for the main stream, 12 for the sub-stream):
//   GET /livestream/11?action=play&media=video_audio_data HTTP/1.1
//   Host: abc / User-Agent: VORN Linemark / Connection: Keep-Alive /
//   Cache-Control: no-cache / Authorization: Basic <credential> /
//   Content-Length: 59, an empty line, then the 59-byte body
//   "Cseq: 1\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n".
//
// Promises:
//  (1) BuildStreamRequest refuses (-1) a credential holding CR, LF or NUL:
//      such a text would add header lines of its own. Otherwise 0.
//  (2) SendStreamRequest sends the whole request, continuing partial sends;
//      a failed send prints "RequestStreamCommand send error \n" and
//      returns -1. The credential is never logged or printed.
//  (3) ReadStreamReplyHead reads at most 1023 bytes, one at a time, and
//      returns 0 when a status line with "200 OK" was followed by the
//      headers' empty line and the description's empty line; -1 otherwise
//      (an error, the peer's close, no "200 OK" at the first line end, 1023
//      bytes without the second empty line).
//  (4) ParseStreamDescription changes the codec flag only when the head has
//      "m=video": 1 when "H265" occurs from there to its end, else 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "stream/bytesource.h"

namespace qvstream {

inline constexpr size_t kReplyHeadBuffer = 1024;
inline constexpr size_t kReplyHeadMax = kReplyHeadBuffer - 1;

int BuildStreamRequest(int subStream, std::string_view credential, std::string& out);
// With the program-wide credential (GetHttpAuthorization).
int SendStreamRequest(IByteSource& socket, int subStream);
int SendStreamRequest(IByteSource& socket, int subStream, std::string_view credential);

int ReadStreamReplyHead(IByteSource& socket, int32_t& videoCodecFlag);
void ParseStreamDescription(std::string_view head, int32_t& videoCodecFlag);

}  // namespace qvstream
