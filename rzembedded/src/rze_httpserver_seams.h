/*
 * Entry points of the embedded HTTP server for its tests and fuzz
 * targets (usable from C and C++).
 */
#ifndef RZE_HTTPSERVER_SEAMS_H
#define RZE_HTTPSERVER_SEAMS_H

#include <stddef.h>
#include <stdint.h>

#include "rz/httpserver.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The listener callbacks of the server (user data: the server). The
 * probe claims the connection with the head's length when the bytes hold
 * a complete HTTP head, else -1. The session routine serves requests until
 * the connection closes, its keep-alive time runs out, the thread is
 * asked to stop (thread may be null) or the server closes. */
int rze_httpserver_probe(SPook2* SPook, void* user, const void* data, int len);
int rze_httpserver_session(SPook2* SPook, void* user, RZ_Thread* thread, SockUDP* sock);

/* The value of a Digest parameter (quoted or not) of an Authorization
 * value "Digest ...": 0 with it in out, -1 when missing or longer than
 * size - 1 characters. */
int rze_digest_param(const char* authorization, const char* name, char* out, size_t size);

/* Equal lengths and bytes, in time that depends only on the lengths. */
int rze_secret_equal(const void* a, size_t alen, const void* b, size_t blen);

/* Idle seconds of a keep-alive connection (15). Tests shorten it. */
void rze_httpserver_set_idle_seconds(uint32_t seconds);
uint32_t rze_httpserver_idle_seconds(void);

/* Time for a head of a kept-alive connection once its first bytes came
 * (10 s), and for a whole request body (60 s); 0 restores the default.
 * Tests shorten them. */
void rze_httpserver_set_head_msec(uint32_t msec);
void rze_httpserver_set_body_msec(uint32_t msec);

#ifdef __cplusplus
}
#endif

#endif
