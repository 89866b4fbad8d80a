// media/mediatest.h: fault hooks and counters of the decoders, for tests.
// Callable from any thread.
#pragma once

namespace media::test {

// The next n video decoder openings (H.264 or H.265) fail as if the library
// could not create a decoder.
void FailNextVideoCreates(int n);
// Video decoder contexts opened since the last reset.
int VideoOpenCount();
void ResetVideoOpenCount();
// While set, the AAC decoder is not found.
void HideAacDecoder(bool hide);

// Used by the decoders.
bool TakeVideoCreateFailure();
void CountVideoOpen();
bool AacDecoderHidden();

}  // namespace media::test
