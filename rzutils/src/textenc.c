/*
 * GB2312 level-1 conversion over the generated tables of
 * textenc_tables.inc (see rzutils/tools/README.md for their source).
 */
#include <stdint.h>
#include <string.h>

#include "rz/textenc.h"
#include "rzu_check.h"

/* Converts text between GB2312 and UTF-8 in caller-supplied buffers, passing ASCII through
   unchanged. Decoding computes a row's position from the two code bytes, while encoding searches
   rows ordered by their UTF-8 bytes. Both directions stop at the input's terminator or when space
   runs low, and then terminate what they wrote. */
typedef struct TextEncRow {
    uint8_t lead;
    uint8_t trail;
    uint16_t utf16; /* kept with the row; neither direction needs it */
    uint8_t utf8[3];
} TextEncRow;

#include "textenc_tables.inc"

/* Rows are in code order, 94 codes per lead byte. */
static const TextEncRow* decode_row(const TextEncRow* table, unsigned char lead,
                                    unsigned char trail) {
    /* A trail of 0 fails here too, so a lead byte that ends the string never pairs with its
       terminator. */
    if (lead < 0xB0 || lead > 0xD7 || trail < 0xA1 || trail > 0xFE) {
        return NULL;
    }
    /* B0 A1 gives row 0; B1 A2 gives 1 * 94 + 1 = 95. */
    return &table[(lead - 0xB0) * 94 + (trail - 0xA1)];
}

/* Binary search over [lo, hi); kGb2312Encode must stay sorted by utf8 in memcmp order, or existing
   rows are missed. */
static const TextEncRow* encode_row(const unsigned char* p) {
    size_t lo = 0;
    size_t hi = TEXTENC_ENCODE_ROWS;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        int cmp = memcmp(kGb2312Encode[mid].utf8, p, 3);
        if (cmp == 0) {
            return &kGb2312Encode[mid];
        }
        if (cmp < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return NULL;
}

int RZ_TextEnc_Gb2312ToUtf8(const char* text_gb2312, int traditional, char* text_utf8,
                            int text_utf8_max) {
    RZ_EXPECT(RZ_NULL != text_gb2312, -1);
    RZ_EXPECT(RZ_NULL != text_utf8, -1);
    RZ_EXPECT(text_utf8_max > 0, 0);
    rzu_log_line(RZ_LOG_DEBUG, "TextEnc: %s.", text_gb2312);
    const TextEncRow* table = traditional ? kGb2312Traditional : kGb2312Standard;
    const unsigned char* in = (const unsigned char*)text_gb2312;
    int room = text_utf8_max;
    int w = 0;
    /* Keeps room for three bytes and the terminator, so a 4-byte buffer fits one table character,
       but also only one ASCII character. */
    while (*in != 0 && room > 3) {
        if (*in < 0x80) {
            text_utf8[w++] = (char)*in++;
            --room;
        } else if (*in < 0xA0) {
            ++in;
        } else {
            const TextEncRow* row = decode_row(table, in[0], in[1]);
            if (row != NULL) {
                memcpy(text_utf8 + w, row->utf8, 3);
                w += 3;
                room -= 3;
                in += 2;
            } else {
                /* Skips the lead alone: in B0 41 the 'A' is still converted. */
                ++in;
            }
        }
    }
    text_utf8[w] = '\0';
    rzu_log_line(RZ_LOG_DEBUG, "UTF-8 %s.", text_utf8);
    return w;
}

int RZ_TextEnc_Utf8ToGb2312(const char* text_utf8, char* text_gb2312, int text_gb2312_max) {
    RZ_EXPECT(RZ_NULL != text_utf8, -1);
    RZ_EXPECT(RZ_NULL != text_gb2312, -1);
    RZ_EXPECT(text_gb2312_max > 0, 0);
    const unsigned char* in = (const unsigned char*)text_utf8;
    int room = text_gb2312_max;
    int w = 0;
    while (*in != 0 && room > 3) {
        if (*in < 0x80) {
            text_gb2312[w++] = (char)*in++;
            --room;
            continue;
        }
        /* The checks keep the three-byte compare inside the string. */
        const TextEncRow* row = (in[1] != 0 && in[2] != 0) ? encode_row(in) : NULL;
        if (row != NULL) {
            text_gb2312[w++] = (char)row->lead;
            text_gb2312[w++] = (char)row->trail;
            room -= 2;
            in += 3;
        } else {
            /* One space per unmatched byte, so C3 A9 becomes two spaces. */
            text_gb2312[w++] = ' ';
            --room;
            ++in;
        }
    }
    text_gb2312[w] = '\0';
    return 0;
}
