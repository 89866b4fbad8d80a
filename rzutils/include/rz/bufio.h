/*
 * Byte-buffer writer: bytes, byte runs, terminated texts and little- or
 * big-endian integers written one after another into a buffer the caller
 * owns, through a cursor record the caller also owns.
 *
 * The cursor is no RZ object: it has no allocator and no operation slots,
 * and nothing is ever freed. Declare it anywhere (usually on the stack)
 * and bind it with RZ_BufIO_Reset; a second Reset starts over.
 *
 * Invariants (after a successful Reset):
 *  1. mem <= ptr <= mem_end, mem_end == mem + len, size == ptr - mem.
 *  2. No write ever touches a byte outside mem[0..len).
 *  3. A write that does not fit fails with -1 and one warn-level line;
 *     only the multi-byte integer writers may have written their first
 *     bytes by then (they write byte by byte and stop at the first byte
 *     that does not fit).
 *  4. The write that fills the buffer exactly succeeds and logs
 *     "BufIO: Buffer Full." at debug level.
 *
 * Threads: the record is the caller's; one thread writes through a cursor
 * at a time.
 */
#ifndef RZ_BUFIO_H
#define RZ_BUFIO_H

#include "rz/common.h"

RZ_BEGIN_DECLS

/* The cursor. Field order is fixed; the sizes are the platform's natural
 * ones (use sizeof, never a byte count). */
typedef struct RZ_BufIO {
    unsigned char* mem;     /* start of the buffer */
    unsigned char* mem_end; /* the address just behind the buffer */
    int len;                /* the buffer's size in bytes */
    unsigned char* ptr;     /* the next byte to write */
    int reserved;           /* 0 after Reset; nothing reads it */
    int size;               /* bytes written (ptr - mem) */
} RZ_BufIO;

/* Binds the cursor to mem[0..len): 0, or -1 (null cursor, null mem,
 * len <= 0; the record is then left as it was). */
RZ_API int RZ_BufIO_Reset(void* mem, int len, RZ_BufIO* BufIO);

/* Each writer returns 0, or -1 when the cursor is null or the data does
 * not fit (see invariant 3). */
RZ_API int RZ_BufIO_PutByte(RZ_BufIO* BufIO, unsigned int byte);
/* A len of 0 writes nothing and succeeds, also into a full buffer; a null
 * buf or a negative len fails. */
RZ_API int RZ_BufIO_PutBytes(RZ_BufIO* BufIO, const void* buf, int len);
/* The text and its terminating NUL. */
RZ_API int RZ_BufIO_PutString(RZ_BufIO* BufIO, const char* text);
/* Integers: LE writes the least significant byte first, BE the most
 * significant byte of the 16, 24, 32 or 64 bits first. */
RZ_API int RZ_BufIO_PutLE16(RZ_BufIO* BufIO, uint32_t value);
RZ_API int RZ_BufIO_PutBE16(RZ_BufIO* BufIO, uint32_t value);
RZ_API int RZ_BufIO_PutLE24(RZ_BufIO* BufIO, uint32_t value);
RZ_API int RZ_BufIO_PutBE24(RZ_BufIO* BufIO, uint32_t value);
RZ_API int RZ_BufIO_PutLE32(RZ_BufIO* BufIO, uint32_t value);
RZ_API int RZ_BufIO_PutBE32(RZ_BufIO* BufIO, uint32_t value);
RZ_API int RZ_BufIO_PutLE64(RZ_BufIO* BufIO, uint64_t value);
RZ_API int RZ_BufIO_PutBE64(RZ_BufIO* BufIO, uint64_t value);

/* Bytes written, or -1 for a null cursor. */
RZ_API int RZ_BufIO_Size(const RZ_BufIO* BufIO);
/* 1 when the buffer is full, else 0 (also for a null cursor). */
RZ_API int RZ_BufIO_Endof(const RZ_BufIO* BufIO);
/* Prints the written bytes to standard output as a hexadecimal dump, 16
 * bytes a row: "    %08x0" with the row number, the bytes as " %02x" (three
 * spaces for columns past the end), then "    | <text> | " and CR LF, where
 * the text shows bytes 0x21..0x7F as themselves and everything else as ".".
 * Nothing for a null cursor or when nothing was written. */
RZ_API void RZ_BufIO_Dump(const RZ_BufIO* BufIO);

RZ_END_DECLS

#endif
