// A most-significant-bit-first reader over a byte range that never reads past
// its end: a read beyond it returns 0 and sets the failure flag for good.
#pragma once

#include <cstdint>

namespace media {

class BitReader {
  public:
    BitReader(const uint8_t* data, int length)
        : data_(data), bits_(length > 0 ? int64_t{length} * 8 : 0) {}

    bool Failed() const { return failed_; }

    uint32_t Bit() {
        if (pos_ >= bits_) {
            failed_ = true;
            return 0;
        }
        const uint32_t bit = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u;
        ++pos_;
        return bit;
    }
    // u(n), n at most 32.
    uint32_t Bits(int n) {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i) {
            value = (value << 1) | Bit();
        }
        return value;
    }
    void Skip(int64_t n) {
        if (n > bits_ - pos_) {
            pos_ = bits_;
            failed_ = true;
            return;
        }
        pos_ += n;
    }
    // ue(v); a code longer than 32 leading zeros fails.
    uint64_t Ue() {
        int zeros = 0;
        while (Bit() == 0) {
            if (failed_ || ++zeros > 32) {
                failed_ = true;
                return 0;
            }
        }
        uint64_t rest = 0;
        for (int i = 0; i < zeros; ++i) {
            rest = (rest << 1) | Bit();
        }
        return (uint64_t{1} << zeros) - 1 + rest;
    }
    // se(v).
    int64_t Se() {
        const uint64_t k = Ue();
        return (k & 1) ? static_cast<int64_t>((k + 1) / 2) : -static_cast<int64_t>(k / 2);
    }

  private:
    const uint8_t* data_;
    int64_t bits_;
    int64_t pos_ = 0;
    bool failed_ = false;
};

}  // namespace media
