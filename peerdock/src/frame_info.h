// frame_info.h - P2PFrameInfo read and written by byte offset, and the
// 40-byte head that goes before every live frame.
//
// The host's records are little-endian blocks that may sit at any
// alignment; nothing here casts a host pointer to a record. A reader reads
// exactly the fields of the layout the block names (the word at offset 4:
// 0x02000000 is layout 2, any other value layout 1), so it never reads
// past the 64 bytes of layout 1 or the 60 of layout 2.
//
// Pure functions of their arguments; any thread.
#ifndef PEERDOCK_FRAME_INFO_H
#define PEERDOCK_FRAME_INFO_H

#include <cstddef>
#include <cstdint>

// The block the library hands a host to fill (cleared before every read).
constexpr size_t kFrameInfoBlockSize = 120;
// The block the library fills for client audio (layout 1, zero-filled).
constexpr size_t kClientAudioInfoSize = 72;
// The live frame head.
constexpr size_t kLiveHeadSize = 40;

// One frame's description, whatever its layout.
struct FrameFields {
    int layout = 1;  // 1 or 2
    uint32_t kind = 0;
    uint32_t length = 0;
    uint64_t time_stamp = 0;  // milliseconds
    char codec[9] = {};       // at most 8 characters, terminated
    uint32_t sample_rate = 0;
    uint32_t sample_width = 0;
    uint32_t channels = 0;
    float compress = 0.0f;
    uint8_t flag = 0;
    uint32_t extra = 0;
};

// Reads the block at info (at least the bytes of the layout it names).
void FrameInfoRead(const void* info, FrameFields* out);

// Writes the client-audio description into block (kClientAudioInfoSize
// bytes): layout 1 with its magic, kind 0, the length, the time stamp, the
// first 7 characters of enc and a NUL, the media words and the ratio;
// every other byte 0.
void FrameInfoWriteClientAudio(void* block, uint32_t length, uint64_t time_stamp, const char* enc,
                               uint32_t sample_rate, uint32_t sample_width, uint32_t channels,
                               float compress);

// Writes the 40-byte live head for frame into head: magic FF 55 4F 53,
// 00 00 00 01, kind, length, (ts mod 1000) x 1000, ts / 1000 + time_offset
// (32-bit wrap), 0, then for audio (kind 0) the sample rate and width, for
// video the sample-width and channels words, then the codec name's first
// four characters (NUL-padded).
void LiveHeadWrite(unsigned char* head, const FrameFields& frame, int32_t time_offset);

#endif  // PEERDOCK_FRAME_INFO_H
