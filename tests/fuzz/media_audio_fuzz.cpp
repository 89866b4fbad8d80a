// Any G.711 or AAC payloads into the audio player on the null device. The
// first byte chooses the codec; ADTS-sized pieces follow.
#include <cstdint>

#include "media/audioplayer.h"
#include "pl/audio/waveout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CAudioPlayer* player = [] {
        pl::audio::Configure("null");
        auto* p = new CAudioPlayer();
        p->OpenOutput(1, 8000, 16);
        p->SetPlaying(1);
        return p;
    }();
    if (size == 0) {
        player->PlayFrame(data, 0, 1);
        return 0;
    }
    const int isAac = data[0] & 1;
    size_t pos = 1;
    while (pos < size) {
        // A 13-bit ADTS length when the piece starts like a header, else the rest.
        size_t len = size - pos;
        if (len >= 7 && data[pos] == 0xFF) {
            const size_t adts =
                ((data[pos + 3] & 3u) << 11) | (data[pos + 4] << 3) | (data[pos + 5] >> 5);
            if (adts >= 7 && adts < len) {
                len = adts;
            }
        }
        player->PlayFrame(data + pos, static_cast<int>(len), isAac);
        pos += len;
    }
    return 0;
}
