/*
 * CRC-32/ISO-HDLC (reflected polynomial 0xEDB88320, initial value and
 * final XOR 0xFFFFFFFF): the checksum of HDLC, PNG and Ethernet.
 *
 * An object takes data in pieces; result may be asked at any time without
 * ending the message. The lookup table is process-wide and built once
 * under pthread_once on first use, so any number of threads may use their
 * own objects at once; one object is used by one thread at a time.
 *
 * RZ_CRC_Create accepts width 32 only ("CRC: Support CRC32 Only." at
 * error level, null otherwise); a null allocator or no block gives null
 * without a line. update returns 0 (len 0 or less adds nothing). result
 * returns buf, or null for a null buf: in hexadecimal form "%04x" of the
 * checksum, bounded by size; in raw form the 32-bit value in host order
 * in the first four bytes. RZ_CRC_Compute returns the checksum of one
 * buffer, 0 when the object cannot be made (0 is also a valid checksum).
 */
#ifndef RZ_CRC_H
#define RZ_CRC_H

#include "rz/alloc.h"

RZ_BEGIN_DECLS

typedef struct RZ_CRC RZ_CRC;
struct RZ_CRC {
    RZ_OBJECT_HEADER(RZ_CRC); /* typeName "CRC"; dump does nothing */
    int (*update)(RZ_CRC* self, const void* data, int len);
    void* (*result)(RZ_CRC* self, int hex, void* buf, int size);
};

RZ_API RZ_CRC* RZ_CRC_Create(RZ_Alloc* Alloctr, int width);
RZ_API void RZ_CRC_Free(RZ_CRC** CRC_r);
RZ_API uint32_t RZ_CRC_Compute(int width, const void* data, int len);

RZ_END_DECLS

#endif
