// media/videodecoder.h: the decoded picture record, the frame callback and
// the two abstract decoder bases of the live video path.
//
// Who calls it: a preview window's video player creates one decoder of each
// base and calls them on the window's stream thread (Destroy and Flush also
// on the GUI thread once the stream thread has ended).
//
// Invariants:
//  (1) A DecodedPicture is 8-bit YUV 4:2:0; its chroma planes hold half the
//      width and half the height (rounded up). Its planes belong to the
//      decoder that made it and stay valid only until that decoder's next
//      call: a receiver that keeps a picture copies it.
//  (2) A decoder hands every picture it completes to InvokeFrameCallback
//      during the call that completed it.
//  (3) Both bases share one callback store (FrameCallbackStore): the
//      callback and its context are null until SetFrameCallback.
//
// Results: decoders return small integer codes (0 for success) that the
// video path ignores; each decoder's header lists its own.
#pragma once

#include <cstdint>

struct DecodedPicture {
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
    int32_t width = 0;         // visible width (after the decoder's cropping)
    int32_t height = 0;        // visible height
    int32_t lumaStride = 0;    // bytes from one Y row to the next
    int32_t chromaStride = 0;  // bytes from one U (or V) row to the next
};

// (picture, size of the record in bytes, context) -> the receiver's result.
using FrameCallback = int (*)(DecodedPicture* picture, int size, void* context);

// The callback and its context, shared by both decoder bases.
class FrameCallbackStore {
  public:
    // Stores both; 0.
    int StoreFrameCallback(FrameCallback callback, void* context) {
        callback_ = callback;
        context_ = context;
        return 0;
    }
    // The callback's result when both the callback and the context are set,
    // otherwise 0.
    int InvokeFrameCallback(DecodedPicture* picture, int size) {
        if (callback_ == nullptr || context_ == nullptr) {
            return 0;
        }
        return callback_(picture, size, context_);
    }

  private:
    FrameCallback callback_ = nullptr;
    void* context_ = nullptr;
};

// The base of the H.265 decoder.
class IVideoDecoder : public FrameCallbackStore {
  public:
    virtual ~IVideoDecoder() = default;
    virtual int Create(int width, int height) = 0;
    virtual int Destroy() = 0;
    virtual int DecodeToPicture(const uint8_t* data, int length, DecodedPicture* out) = 0;
    virtual int Decode(const uint8_t* data, int length) = 0;
    virtual int Flush() = 0;
    virtual void SetMode(bool on) = 0;
    virtual void RequestStitch(int flag) = 0;
    virtual void EndStitch() = 0;
    virtual int GetHeight() = 0;
    virtual int GetWidth() = 0;
    virtual int SetInfoRecord(void* record) = 0;
    virtual int SetFrameCallback(FrameCallback callback, void* context) {
        return StoreFrameCallback(callback, context);
    }
};

// The base of the H.264 decoder.
class CVideoDecoder : public FrameCallbackStore {
  public:
    virtual ~CVideoDecoder() = default;
    virtual int Create(int width, int height) = 0;
    virtual int Destroy() = 0;
    virtual int Decode(const uint8_t* data, int length) = 0;
    virtual int Flush() = 0;
    virtual int SetMode(int mode) = 0;
    virtual int RequestStitch(int flag) = 0;
    virtual void EndStitch() = 0;
    virtual int SetFrameCallback(FrameCallback callback, void* context) {
        return StoreFrameCallback(callback, context);
    }
};
