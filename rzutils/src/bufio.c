/*
 * Byte-buffer writer (rz/bufio.h).
 *
 * Room is always computed as mem_end - ptr and compared with the request,
 * never by forming ptr + n: a pointer past one behind the buffer is not a
 * value C lets us compute. The check lines still print the condition in
 * its familiar form "BufIO->ptr + n <= BufIO->mem_end".
 */
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "rz/bufio.h"
#include "rzu_check.h"

/* An argument check whose logged condition is given as text. */
#define BUFIO_EXPECT(cond, text, failure)                \
    do {                                                 \
        if (!(cond)) {                                   \
            rzu_expect_failed(__func__, __LINE__, text); \
            return failure;                              \
        }                                                \
    } while (0)

static size_t room(const RZ_BufIO* BufIO) {
    return BufIO->ptr < BufIO->mem_end ? (size_t)(BufIO->mem_end - BufIO->ptr) : 0;
}

static void advance(RZ_BufIO* BufIO, size_t n) {
    BufIO->ptr += n;
    BufIO->size = (int)(BufIO->ptr - BufIO->mem);
    if (BufIO->ptr >= BufIO->mem_end) {
        rzu_log_line(RZ_LOG_DEBUG, "BufIO: Buffer Full.");
    }
}

int RZ_BufIO_Reset(void* mem, int len, RZ_BufIO* BufIO) {
    RZ_EXPECT(RZ_NULL != BufIO, -1);
    RZ_EXPECT(RZ_NULL != mem, -1);
    RZ_EXPECT(len > 0, -1);
    BufIO->mem = (unsigned char*)mem;
    BufIO->mem_end = BufIO->mem + len;
    BufIO->len = len;
    BufIO->ptr = BufIO->mem;
    BufIO->reserved = 0;
    BufIO->size = 0;
    return 0;
}

int RZ_BufIO_PutByte(RZ_BufIO* BufIO, unsigned int byte) {
    RZ_EXPECT(RZ_NULL != BufIO, -1);
    BUFIO_EXPECT(room(BufIO) >= 1, "BufIO->ptr + 1 <= BufIO->mem_end", -1);
    *BufIO->ptr = (unsigned char)byte;
    advance(BufIO, 1);
    return 0;
}

int RZ_BufIO_PutBytes(RZ_BufIO* BufIO, const void* buf, int len) {
    RZ_EXPECT(RZ_NULL != BufIO, -1);
    RZ_EXPECT(RZ_NULL != buf, -1);
    if (len == 0) {
        return 0;
    }
    BUFIO_EXPECT(len > 0 && (size_t)len <= room(BufIO), "BufIO->ptr + len <= BufIO->mem_end", -1);
    memcpy(BufIO->ptr, buf, (size_t)len);
    advance(BufIO, (size_t)len);
    return 0;
}

/* The text is one run for PutBytes, which also refuses a null text as a
 * null run and a text that does not fit, in its own words. */
int RZ_BufIO_PutString(RZ_BufIO* BufIO, const char* text) {
    RZ_EXPECT(RZ_NULL != BufIO, -1);
    if (text == NULL) {
        return RZ_BufIO_PutBytes(BufIO, text, 0);
    }
    size_t n = strlen(text) + 1;
    /* Longer than any buffer: no int length could carry it to PutBytes. */
    BUFIO_EXPECT(n <= (size_t)INT_MAX, "BufIO->ptr + len <= BufIO->mem_end", -1);
    return RZ_BufIO_PutBytes(BufIO, text, (int)n);
}

/* bytes bytes of value, least significant first or last. */
static int put_integer(RZ_BufIO* BufIO, uint64_t value, int bytes, int bigEndian) {
    for (int i = 0; i < bytes; ++i) {
        int shift = 8 * (bigEndian ? bytes - 1 - i : i);
        if (RZ_BufIO_PutByte(BufIO, (unsigned int)(value >> shift) & 0xFFu) != 0) {
            return -1;
        }
    }
    return 0;
}

int RZ_BufIO_PutLE16(RZ_BufIO* BufIO, uint32_t value) {
    return put_integer(BufIO, value, 2, 0);
}
int RZ_BufIO_PutBE16(RZ_BufIO* BufIO, uint32_t value) {
    return put_integer(BufIO, value, 2, 1);
}
int RZ_BufIO_PutLE24(RZ_BufIO* BufIO, uint32_t value) {
    return put_integer(BufIO, value, 3, 0);
}
int RZ_BufIO_PutBE24(RZ_BufIO* BufIO, uint32_t value) {
    return put_integer(BufIO, value, 3, 1);
}
int RZ_BufIO_PutLE32(RZ_BufIO* BufIO, uint32_t value) {
    return put_integer(BufIO, value, 4, 0);
}
int RZ_BufIO_PutBE32(RZ_BufIO* BufIO, uint32_t value) {
    return put_integer(BufIO, value, 4, 1);
}
int RZ_BufIO_PutLE64(RZ_BufIO* BufIO, uint64_t value) {
    return put_integer(BufIO, value, 8, 0);
}
int RZ_BufIO_PutBE64(RZ_BufIO* BufIO, uint64_t value) {
    return put_integer(BufIO, value, 8, 1);
}

int RZ_BufIO_Size(const RZ_BufIO* BufIO) {
    RZ_EXPECT(RZ_NULL != BufIO, -1);
    return BufIO->size;
}

int RZ_BufIO_Endof(const RZ_BufIO* BufIO) {
    RZ_EXPECT(RZ_NULL != BufIO, 0);
    return BufIO->ptr >= BufIO->mem_end ? 1 : 0;
}

void RZ_BufIO_Dump(const RZ_BufIO* BufIO) {
    if (BufIO == NULL || BufIO->size <= 0) {
        return;
    }
    static const char kHex[] = "0123456789abcdef";
    const unsigned char* bytes = BufIO->mem;
    const int size = BufIO->size;
    /* One row: 13 + 16 * 3 + 6 + 16 + 4 characters. */
    char row[128];
    for (int offset = 0; offset < size; offset += 16) {
        int n = snprintf(row, sizeof row, "    %08x0", (unsigned)(offset / 16));
        char text[17];
        for (int col = 0; col < 16; ++col) {
            int at = offset + col;
            if (at < size) {
                unsigned char b = bytes[at];
                row[n++] = ' ';
                row[n++] = kHex[b >> 4];
                row[n++] = kHex[b & 15];
                text[col] = (b >= 0x21 && b <= 0x7F) ? (char)b : '.';
            } else {
                memcpy(row + n, "   ", 3);
                n += 3;
                text[col] = '.';
            }
        }
        text[16] = '\0';
        n += snprintf(row + n, sizeof row - (size_t)n, "    | %s | \r\n", text);
        fwrite(row, 1, (size_t)n, stdout);
    }
    fflush(stdout);
}
