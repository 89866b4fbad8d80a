/*
 * H.264 Annex B start-code helpers over memseek.
 */
#include <string.h>

#include "rz/h264.h"
#include "rz/plain.h"
#include "rzu_check.h"

/* Recognises the three- and four-byte start codes that separate NAL units, strips one from a unit,
   finds the next one in a buffer, and cuts out the first unit. Nothing is copied: results point
   into the caller's memory and live as long as it does. */
static const unsigned char H264_SHORT_NALU_START_CODE[3] = {0, 0, 1};
static const unsigned char H264_LONG_NALU_START_CODE[4] = {0, 0, 0, 1};

int RZ_H264Utils_StartCodeSize(const void* nalu, size_t nalu_len, int* start_code_len) {
    RZ_EXPECT(RZ_NULL != start_code_len, -1);
    if (nalu == NULL) {
        return -1;
    }
    /* The two codes differ in their third byte, so the order of the tests does not matter. */
    if (nalu_len >= sizeof H264_SHORT_NALU_START_CODE &&
        memcmp(nalu, H264_SHORT_NALU_START_CODE, sizeof H264_SHORT_NALU_START_CODE) == 0) {
        *start_code_len = 3;
        return 0;
    }
    if (nalu_len >= sizeof H264_LONG_NALU_START_CODE &&
        memcmp(nalu, H264_LONG_NALU_START_CODE, sizeof H264_LONG_NALU_START_CODE) == 0) {
        *start_code_len = 4;
        return 0;
    }
    return -1;
}

/* The outputs are written only on success; a unit without a leading start code is an error. */
int RZ_H264Utils_StripStartCode(const void* nalu, size_t nalu_len, const void** nalu_raw,
                                size_t* nalu_raw_len) {
    int start_code_len = 0;
    RZ_EXPECT(RZ_NULL != nalu_raw, -1);
    RZ_EXPECT(RZ_NULL != nalu_raw_len, -1);
    RZ_EXPECT(0 == RZ_H264Utils_StartCodeSize(nalu, nalu_len, &start_code_len), -1);
    *nalu_raw = (const unsigned char*)nalu + start_code_len;
    *nalu_raw_len = nalu_len - (size_t)start_code_len;
    return 0;
}

int RZ_H264Utils_SeekStartCode(const void* mem, size_t len, const void** start_code,
                               int* start_code_len) {
    RZ_EXPECT(RZ_NULL != mem, -1);
    RZ_EXPECT(RZ_NULL != start_code, -1);
    RZ_EXPECT(RZ_NULL != start_code_len, -1);
    /* At least four bytes are required, so a buffer holding just a short code reports none. */
    RZ_EXPECT(len > sizeof(H264_SHORT_NALU_START_CODE), -1);
    const unsigned char* found = (const unsigned char*)memseek(mem, len, H264_SHORT_NALU_START_CODE,
                                                               sizeof H264_SHORT_NALU_START_CODE);
    if (found == NULL) {
        return -1;
    }
    /* The search finds the short form, which is also the tail of the long one. In 05 00 00 00 01
       it matches at offset 2, and the zero before it moves the result to offset 1 with length 4. */
    if (found > (const unsigned char*)mem && found[-1] == 0) {
        *start_code = found - 1;
        *start_code_len = 4;
    } else {
        *start_code = found;
        *start_code_len = 3;
    }
    return 0;
}

/* The unit returned includes its start code; bytes ahead of it are skipped. To go on, call again
   from nalu + nalu_len. */
int RZ_H264Utils_ExtractNALU(const void* mem, size_t len, const void** nalu,
                             int* nalu_start_code_len, size_t* nalu_len) {
    RZ_EXPECT(RZ_NULL != mem, -1);
    RZ_EXPECT(len > 0, -1);
    RZ_EXPECT(RZ_NULL != nalu, -1);
    RZ_EXPECT(RZ_NULL != nalu_start_code_len, -1);
    RZ_EXPECT(RZ_NULL != nalu_len, -1);
    const void* first = NULL;
    int first_len = 0;
    if (RZ_H264Utils_SeekStartCode(mem, len, &first, &first_len) != 0) {
        return -1;
    }
    const unsigned char* start = (const unsigned char*)first;
    const unsigned char* body = start + first_len;
    const unsigned char* end = (const unsigned char*)mem + len;
    const void* next = NULL;
    int next_len = 0;
    /* Without a second start code the unit runs to the end of the buffer. In 00 00 01 65 AA 00 00
       01 41 the next code is at offset 5, so the length is 5. */
    size_t unit = (size_t)(end - start);
    if (RZ_H264Utils_SeekStartCode(body, (size_t)(end - body), &next, &next_len) == 0) {
        unit = (size_t)((const unsigned char*)next - start);
    }
    *nalu = start;
    *nalu_start_code_len = first_len;
    *nalu_len = unit;
    return 0;
}
