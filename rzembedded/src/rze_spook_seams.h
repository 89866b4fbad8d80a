/*
 * Entry points of the port acceptor for its tests (usable from C and
 * C++).
 */
#ifndef RZE_SPOOK_SEAMS_H
#define RZE_SPOOK_SEAMS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Time from accept within which a listener must claim a connection, or it
 * is closed (10 s); 0 restores the default. Tests shorten it. */
void rze_spook_set_claim_msec(uint32_t msec);

#ifdef __cplusplus
}
#endif

#endif
