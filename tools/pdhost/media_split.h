// media_split.h - cutting encoded media files into the frames a camera's
// encoder would hand over: H.264 and H.265 Annex B streams into access
// units, ADTS AAC into its frames, G.711 into fixed blocks.
//
// Every splitter keeps every byte: the frames concatenated give back the
// input exactly (bytes before the first unit go with the first frame).
#ifndef PDHOST_MEDIA_SPLIT_H
#define PDHOST_MEDIA_SPLIT_H

#include <cstddef>
#include <string>
#include <vector>

namespace pdhost {

enum class VideoCodec { kH264, kH265 };

// Access units of an Annex B stream: a new unit begins at an access unit
// delimiter, a parameter set or SEI after a picture's slices, or at the
// first slice of a new picture.
std::vector<std::string> SplitAnnexB(const std::string& stream, VideoCodec codec);

// ADTS frames by their length field; a cut last frame stays one frame.
std::vector<std::string> SplitAdts(const std::string& stream);

// Blocks of size bytes (the last one may be shorter); size 0 gives none.
std::vector<std::string> SplitFixed(const std::string& stream, size_t size);

}  // namespace pdhost

#endif  // PDHOST_MEDIA_SPLIT_H
