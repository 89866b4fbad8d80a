// rec_replay.h - the replay of recordings on a "spook" vcon without a
// service: the replay description, the command packets (open a time range
// of channels, pause, continue, stop) and the replay thread that sends each
// recorded frame behind its bubble head.
//
// A peer asks for the description with a text request ("GET /bubble/live");
// the device answers a fixed text of kReplayDescriptionSize bytes and, the
// first time, starts the vcon's replay thread, which runs idle until an
// open command. Commands are accepted whether or not the thread runs and
// take effect before its next frame: the parameters are written under the
// vcon's lock, then the request flags are set. The last command wins: a
// stop withdraws an open the thread has not applied yet.
//
// Replay frame as sent, in one send: the vcon data header (its length
// counting head and frame), the bubble head (kBubbleVideoHead bytes for a
// video frame, kBubbleAudioHead for an audio frame, kind 0) and the frame.
//
// The thread ends when the vcon is destroyed, the session ends, a send
// fails, or the host's read fails or returns more than kReplayCapacity; it
// then closes the recording and removes the vcon (vcon.h). OnRecOpen,
// OnRecRead and OnRecClose are called only from the replay thread and only
// when the host set them.
//
// Threads: do_remote_getbubble and do_remote_playback on the session's
// receive path; replay_sync and rec_snd_thread on the replay thread.
#ifndef PEERDOCK_REC_REPLAY_H
#define PEERDOCK_REC_REPLAY_H

#include <cstddef>
#include <cstdint>

struct FrameFields;
struct SoupVcon;

constexpr size_t kReplayDescriptionSize = 1024;
constexpr size_t kReplayBufSize = size_t{1} << 20;
constexpr size_t kReplayHeadRoom = 256;
constexpr int32_t kReplayCapacity = static_cast<int32_t>(kReplayBufSize - kReplayHeadRoom);
constexpr int kBubbleVideoHead = 144;
constexpr int kBubbleAudioHead = 148;

// The description's text, before its "#" padding.
extern const char kReplayDescription[];

// Answers a description request and starts the replay thread when the vcon
// has none yet.
void do_remote_getbubble(SoupVcon* vcon, const void* data, int32_t len);

// Applies one command packet of len bytes.
void do_remote_playback(SoupVcon* vcon, const uint8_t* packet, int32_t len);

// Applies the close and open requests before a frame: 0, or -1 when the
// host could not open the recording (the thread stays, idle).
int replay_sync(SoupVcon* vcon);

// The replay thread's body (arg: the vcon, with the worker's reference).
void* rec_snd_thread(void* arg);

// Writes the head of a frame of len bytes described by frame so that it
// ends at pos (which has kBubbleAudioHead bytes of room before it): the
// head's length, or -1 when an argument is missing.
int fill_bubble_hdr(SoupVcon* vcon, unsigned char* pos, uint32_t len, const FrameFields* frame);

#endif  // PEERDOCK_REC_REPLAY_H
