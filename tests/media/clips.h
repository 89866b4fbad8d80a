// Clips the build made with the ffmpeg CLI, cut into the payloads a camera
// sends: one access unit each (parameter sets ride with the key frames).
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/parametersets.h"

namespace mediatest {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadClip(const std::string& name) {
    std::ifstream in(std::string(QV_MEDIA_CLIPS) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<Bytes> Payloads(const std::string& name) {
    const Bytes clip = ReadClip(name);
    const bool hevc = name.find(".h265") != std::string::npos;
    const auto units =
        hevc ? media::SplitH265AccessUnits(clip.data(), static_cast<int>(clip.size()))
             : media::SplitH264AccessUnits(clip.data(), static_cast<int>(clip.size()));
    std::vector<Bytes> out;
    for (const auto& u : units) {
        out.emplace_back(clip.begin() + u.offset, clip.begin() + u.offset + u.length);
    }
    return out;
}

// ADTS frames of an AAC clip.
inline std::vector<Bytes> AdtsFrames(const std::string& name) {
    const Bytes clip = ReadClip(name);
    std::vector<Bytes> out;
    size_t pos = 0;
    while (pos + 7 <= clip.size() && clip[pos] == 0xFF && (clip[pos + 1] & 0xF0) == 0xF0) {
        const size_t len =
            ((clip[pos + 3] & 3u) << 11) | (clip[pos + 4] << 3) | (clip[pos + 5] >> 5);
        if (len < 7 || pos + len > clip.size()) {
            break;
        }
        out.emplace_back(clip.begin() + static_cast<long>(pos),
                         clip.begin() + static_cast<long>(pos + len));
        pos += len;
    }
    return out;
}

// The frequency (10 Hz steps, 100..2000 Hz) with the most energy in 8 kHz PCM.
inline int DominantFrequency(const std::vector<int16_t>& pcm) {
    int best = 0;
    double bestPower = -1;
    for (int f = 100; f <= 2000; f += 10) {
        const double w = 2 * M_PI * f / 8000.0;
        double re = 0;
        double im = 0;
        for (size_t i = 0; i < pcm.size(); ++i) {
            re += pcm[i] * std::cos(w * static_cast<double>(i));
            im += pcm[i] * std::sin(w * static_cast<double>(i));
        }
        const double power = re * re + im * im;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

}  // namespace mediatest
