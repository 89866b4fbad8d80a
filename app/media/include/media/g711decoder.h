// media/g711decoder.h: G.711 A-law to 16-bit linear PCM, by the expansion
// table of ITU-T G.711. Callable from any thread; holds no data.
#pragma once

#include <cstdint>

class CG711Decoder {
  public:
    virtual ~CG711Decoder() = default;
    // One sample per input byte; returns the bytes written (2 x length, 0 for
    // a missing buffer or a non-positive length).
    int Decode(int16_t* out, const uint8_t* in, int length) const;
    // The linear value of one A-law code.
    static int16_t Expand(uint8_t code);
};
