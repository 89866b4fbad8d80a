/*
 * Internal text helpers shared by the HTTP utilities and the head object.
 */
#ifndef RZU_HTTP_H
#define RZU_HTTP_H

#include <stddef.h>

#include "rz/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Upper-cases ASCII letters in place; returns text. */
char* rzu_http_upper(char* text);

/* The longest query text rzu_http_split_query reads. */
enum { RZU_QUERY_SPLIT_MAX = 2048 };

/* Splits the first limit characters of a query text (at most
 * RZU_QUERY_SPLIT_MAX) at '&' into key=value pairs and inserts each into
 * list without overwriting; a part without '=' has an empty value. A pair
 * that runs on past those characters is left out, never cut. With
 * decode, each key and value is percent-decoded after the split, so an
 * encoded "&" or "=" stays inside its value. */
void rzu_http_split_query(RZ_StrList* list, const char* text, size_t limit, int decode);

/* x rounded up to a multiple of a (a > 0), written so that its argument
 * checks print the expression. */
// clang-format off
#define RZU_ROUND_UP(x, a) ((a) <= 0 ? 0 : ( ((x > 0) ? ((x) - ((x) % (a)) + ((0 != ((x) % (a))) ? (a) : 0)) : ((x) - ((x) % (a))) )))
// clang-format on

#ifdef __cplusplus
}
#endif

#endif
