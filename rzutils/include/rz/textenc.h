/*
 * GB2312 <-> UTF-8 for ASCII and the 3760 codes of the first level of
 * Chinese characters (0xB0A1..0xD7FE), with built-in constant tables; no
 * code page of the system is used. Stateless: any thread, any time.
 *
 * Both directions go on while the input byte is not NUL and more than
 * three bytes of output room remain, then terminate the output: a text
 * that does not fit is cut without a message.
 *
 * Decoding drops bytes 0x80..0x9F and every byte that starts no code of
 * the table (the next byte is then tried on its own); traditional non-zero
 * gives traditional forms for the rows that have one. Encoding writes a
 * space for every byte of a character without a code.
 *
 * Results: Gb2312ToUtf8 returns the bytes written without the terminator;
 * Utf8ToGb2312 returns 0. Null texts give -1 and a size of 0 gives 0, each
 * with a warn-level argument line.
 */
#ifndef RZ_TEXTENC_H
#define RZ_TEXTENC_H

#include "rz/common.h"

RZ_BEGIN_DECLS

RZ_API int RZ_TextEnc_Gb2312ToUtf8(const char* text_gb2312, int traditional, char* text_utf8,
                                   int text_utf8_max);
RZ_API int RZ_TextEnc_Utf8ToGb2312(const char* text_utf8, char* text_gb2312, int text_gb2312_max);

RZ_END_DECLS

#endif
