// media/h265decoder.h: the H.265 decoder of a preview window's video player,
// on libavcodec.
//
// Who calls it: the player, on the window's stream thread; Destroy also on
// the GUI thread after the stream thread ended.
//
// Invariants:
//  (1) The decoder's recursive lock is held for the whole of Decode and
//      DecodeToPicture and taken by Destroy; openings across all windows are
//      serialised by one process-wide mutex (g_H265CreateMutex).
//  (2) The context is opened for the size of the first sequence parameter
//      set (payloads before it are dropped and open nothing) and reopened
//      when a parameter set announces another size. After a failed opening
//      no library call is made until a parameter set tries again. The last
//      video parameter set seen in any payload is kept and given to a
//      context first when it opens: a camera that sends each NAL unit on
//      its own sends it before the SPS that opens the context, and the
//      library refuses an SPS whose VPS it has not seen.
//  (3) A payload is split into access units, each sent on its own, so every
//      picture of a payload reaches the callback before Decode returns.
//      Pictures keep the coded size (no cropping); only 8-bit 4:2:0 ones are
//      handed on. The library takes a picture's slices only from one packet:
//      once a payload begins with a slice that continues a picture (a camera
//      that sends the slices apart), the units of each picture are gathered
//      (at most kMaxGatheredBytes) and sent together when the next picture or
//      parameter set begins, so its picture leaves one payload late but
//      whole (from the next key frame on: the picture whose slices came
//      apart before is damaged, and so are those that refer to it). The
//      gathering lasts for the decoder's life; Destroy drops what was
//      gathered.
//  (4) Width and height are -1 until the first opening and 0 after Destroy.
//
// Results: Create 0, 2 when no decoder can be opened. Decode 0; 3 when the
// library rejects the data as invalid or no decoder exists. DecodeToPicture
// as Decode, and 4 when no size is known. Flush 0. SetInfoRecord 0.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/videodecoder.h"
#include "pl/sync.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// Held around every opening of an H.265 decoder.
pl::Mutex& g_H265CreateMutex();

class CH265Decoder : public IVideoDecoder {
  public:
    // The most bytes gathered for one picture whose slices come apart.
    static constexpr size_t kMaxGatheredBytes = size_t{8} << 20;

    // An information record nobody reads, kept for the interface.
    struct InfoRecord {
        int32_t reserved[8] = {};
    };

    CH265Decoder();
    ~CH265Decoder() override;
    CH265Decoder(const CH265Decoder&) = delete;
    CH265Decoder& operator=(const CH265Decoder&) = delete;

    int Create(int width, int height) override;
    int Destroy() override;
    // Decodes like Decode but copies the last picture of the payload into
    // `out`: Y stride x height bytes, U and V chroma stride x (height + 1) / 2
    // bytes each, allocated with malloc; the caller frees them with free.
    int DecodeToPicture(const uint8_t* data, int length, DecodedPicture* out) override;
    int Decode(const uint8_t* data, int length) override;
    int Flush() override { return 0; }
    void SetMode(bool on) override { mode_ = on ? 1 : 0; }
    void RequestStitch(int flag) override { stitchRequest_ = flag; }
    void EndStitch() override;
    int GetHeight() override;
    int GetWidth() override;
    int SetInfoRecord(void* record) override;

    bool IsOpen() const { return open_; }
    // Bytes gathered for a picture whose slices come apart (see (3)).
    size_t GatheredBytes() const { return gathered_.size(); }

  private:
    // Steps shared by Decode and DecodeToPicture; `sink` null: the callback.
    int DecodePayload(const uint8_t* data, int length, DecodedPicture* sink);
    bool SendUnit(const uint8_t* data, int length, DecodedPicture* sink, int* result);
    // Keeps the payload's last video parameter set, if it has one.
    void KeepVps(const uint8_t* data, int length);
    // Sends what was gathered, if anything.
    void SendGathered(DecodedPicture* sink, int* result);

    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int width_ = -1;
    int height_ = -1;
    bool open_ = false;
    pl::CriticalSection lock_;
    std::atomic<int> mode_{1};
    InfoRecord ownInfo_;
    void* info_ = &ownInfo_;
    int stitchRequest_ = 0;
    uint8_t* stitchBuffer_ = nullptr;
    std::vector<uint8_t> lastVps_;   // with its start code; empty before the first
    bool slicesApart_ = false;       // a payload began with a later slice of a picture
    std::vector<uint8_t> gathered_;  // the units of the picture in progress
    bool formatLogged_ = false;
};
