/*
 * Internal view of the HTTP head object, shared by its object code and
 * its parser.
 */
#ifndef RZU_HTTP_HEAD_H
#define RZU_HTTP_HEAD_H

#include "rz/http.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Adds an option whose value is taken as text, with the value as it was
 * received beside it; 0 or -1. */
int rzu_http_head_add_option(HTTPHeadField* head, int overwrite, const char* name,
                             const char* value, const char* raw);

#ifdef __cplusplus
}
#endif

#endif
