// stream/keyframe.h - asks the camera for a key frame, so a new stream
// starts with a picture the decoder can show.
//
// PUT "netsdk/video/encode/channel/<stream>/requestKeyFrame" (101 main
// stream, 102 sub-stream) through HttpClient with the window's address,
// port, user and password, no agent text and an empty body; only the
// reply's status is read (its body, however long, is not).
//
// Results: 0 for status 200; -1 without a request when the address or the
// port is empty; -2 for anything else, after "request key frame fail!!!\n"
// on standard output and "request key frame fail!!!" in the main log.
// With `keepRunning` the request ends as soon as the flag reads 0 (a stream
// thread being stopped), within about 100 ms.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace qvstream {

inline constexpr int kMainKeyFrameStream = 101;
inline constexpr int kSubKeyFrameStream = 102;

int RequestKeyFrame(int stream, const std::string& address, const std::string& port,
                    const std::string& user, const std::string& password,
                    const std::atomic<int32_t>* keepRunning = nullptr);

}  // namespace qvstream
