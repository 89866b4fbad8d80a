/*
 * H.264 Annex B start codes (00 00 01 and 00 00 00 01) in a caller's
 * buffer, found without copying. Stateless: any thread, any time.
 *
 * Seeking finds the first 00 00 01; a zero byte right before it belongs
 * to the start code (4 bytes). A unit runs from its start code to the next
 * start code or the end of the buffer; walk a stream by extracting again
 * from the unit's address plus its length.
 *
 * Results: 0 with the outputs stored, or -1: silently when there is no
 * start code, with a warn-level argument line for a refused argument (the
 * outputs then stay untouched). Seeking needs more than 3 bytes.
 */
#ifndef RZ_H264_H
#define RZ_H264_H

#include "rz/common.h"

RZ_BEGIN_DECLS

RZ_API int RZ_H264Utils_StartCodeSize(const void* nalu, size_t nalu_len, int* start_code_len);
RZ_API int RZ_H264Utils_StripStartCode(const void* nalu, size_t nalu_len, const void** nalu_raw,
                                       size_t* nalu_raw_len);
RZ_API int RZ_H264Utils_SeekStartCode(const void* mem, size_t len, const void** start_code,
                                      int* start_code_len);
RZ_API int RZ_H264Utils_ExtractNALU(const void* mem, size_t len, const void** nalu,
                                    int* nalu_start_code_len, size_t* nalu_len);

RZ_END_DECLS

#endif
