/*
 * AES (FIPS-197) with 128-, 192- and 256-bit keys: block functions under
 * plain names and an RZ object that encrypts buffers block by block.
 *
 * NOT FOR NEW USES. The object works in ECB mode with zero padding: equal
 * plaintext blocks give equal ciphertext blocks, there is no IV, no
 * chaining, no integrity and no padding marker (decryption keeps the zero
 * fill; the caller must know the real length). It exists for peers that
 * already speak it.
 *
 * Tables: process-wide, built once (pthread_once) by the first key set or
 * object created; gen_tabs may also be called and is then a no-op.
 * Contexts and objects are used by one thread at a time (threadsafe
 * answers 0); the tables are read-only once built.
 *
 * Results: aes_set_key 0, or -1 for a key length other than 16, 24, 32
 * (nothing changed). encrypt returns len rounded up to a multiple of 16
 * (crypto must hold that many bytes; len at most INT_MAX - 15, so that the
 * result is an int); decrypt returns len, which must be a multiple of 16.
 * Refused arguments log one warn-level line and give -1 (null for
 * RZ_AES_Create).
 */
#ifndef RZ_AES_H
#define RZ_AES_H

#include "rz/alloc.h"

RZ_BEGIN_DECLS

typedef struct aes_ctx {
    uint32_t key_length; /* bytes: 16, 24 or 32 (10, 12, 14 rounds) */
    uint32_t erk[60];    /* encryption round keys */
    uint32_t drk[60];    /* decryption round keys (equivalent inverse cipher) */
} aes_ctx;

RZ_API void gen_tabs(void);
RZ_API int aes_set_key(aes_ctx* ctx, const unsigned char* key, int key_len);
/* One 16-byte block each, output first; nothing is checked. */
RZ_API void aes_encrypt(const aes_ctx* ctx, unsigned char out[16], const unsigned char in[16]);
RZ_API void aes_decrypt(const aes_ctx* ctx, unsigned char out[16], const unsigned char in[16]);
/* Prints each byte of the NUL-terminated text as " 0x%02x ", with one
 * extra space before the 17th, 33rd, ... byte and a final space. */
RZ_API void output(const char* text);

typedef struct RZ_AES RZ_AES;
struct RZ_AES {
    RZ_OBJECT_HEADER(RZ_AES); /* typeName "AES"; dump does nothing */
    int (*encrypt)(RZ_AES* self, const void* origin, int len, void* crypto);
    int (*decrypt)(RZ_AES* self, const void* crypto, int len, void* origin);
};

RZ_API RZ_AES* RZ_AES_Create(RZ_Alloc* Alloctr, const void* key, int key_len);
/* Frees the object and sets *AES_r to null: 0, or -1 for a null address
 * or handle. */
RZ_API int RZ_AES_Free(RZ_AES** AES_r);

RZ_END_DECLS

#endif
