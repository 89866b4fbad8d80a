/*
 * AES block cipher (FIPS-197), table driven, and its ECB object.
 *
 * Words are uint32_t with the first byte of a column in the low byte: an
 * LP64 "unsigned long" would widen the rotations and break the tables.
 * The round tables fold SubBytes, ShiftRows and MixColumns (or their
 * inverses) into one look-up per byte; decryption uses the equivalent
 * inverse cipher, whose round keys are InvMixColumns of the encryption
 * keys.
 */
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "rz/aes.h"
#include "rzu_check.h"

/* Builds the AES tables on first use, expands a key into one schedule per direction and runs
   16-byte blocks through them. Key set-up is what triggers the table build, so a context has to
   pass through it before a block function is called; the block functions read the tables without
   checking. The object half keeps an expanded key beside its public record in one allocator block
   and cuts buffers into blocks that are ciphered independently of each other. Once built, the
   tables are only read, by every context alike. */
static uint8_t pow_tab[256];
static uint8_t log_tab[256];
static uint8_t sbox[256];
static uint8_t isbox[256];
static uint32_t rcon[10];
static uint32_t ft[4][256]; /* forward rounds */
static uint32_t it[4][256]; /* inverse rounds */
static uint32_t fl[4][256]; /* last forward round */
static uint32_t il[4][256]; /* last inverse round */
static pthread_once_t tables_once = PTHREAD_ONCE_INIT;

static uint32_t rotl8(uint32_t x) {
    return (x << 8) | (x >> 24);
}

/* Doubles x in the AES field: a bit shifted out at the top is folded back with 0x1B. 0x57 gives
   0xAE, and 0xAE gives 0x15C ^ 0x1B, cut to 0x47. */
static uint8_t xtime(uint8_t x) {
    return (uint8_t)((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

/* Multiplies by adding logarithms to the base 3. Zero has no logarithm and needs its own case; the
   sum can reach 508, hence the reduction by 255, the length of the cycle. */
static uint8_t mul(uint8_t a, uint8_t b) {
    return (a != 0 && b != 0) ? pow_tab[(log_tab[a] + log_tab[b]) % 255] : 0;
}

static uint32_t word_of(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return (uint32_t)b0 | (uint32_t)b1 << 8 | (uint32_t)b2 << 16 | (uint32_t)b3 << 24;
}

/* Must run before any table is read, and its loops depend on each other: logarithms first, then
   the S-boxes made from them, then the round tables, which need both S-boxes complete. */
static void build_tables(void) {
    uint8_t p = 1;
    for (int i = 0; i < 256; ++i) {
        pow_tab[i] = p;
        log_tab[p] = (uint8_t)i;
        p ^= xtime(p); /* times the generator 3 */
    }
    /* The powers repeat after 255 steps, so the last pass stored 255 as the logarithm of 1; this
       puts back 0. */
    log_tab[1] = 0;
    uint8_t r = 1;
    for (int i = 0; i < 10; ++i) {
        rcon[i] = r;
        r = xtime(r);
    }
    for (int i = 0; i < 256; ++i) {
        /* The field inverse of i, with 0 mapped to itself. For i = 1 the index is 255, which is
           why pow_tab is filled one step past its cycle. */
        uint8_t x = i == 0 ? 0 : pow_tab[255 - log_tab[i]];
        uint8_t y = x;
        /* The affine step: x is XORed with its four left rotations, then with 0x63. For i = 1 that
           is 0x01 ^ 0x02 ^ 0x04 ^ 0x08 ^ 0x10 = 0x1F, and 0x1F ^ 0x63 = 0x7C. */
        for (int k = 0; k < 4; ++k) {
            x = (uint8_t)((x << 1) | (x >> 7));
            y ^= x;
        }
        y ^= 0x63;
        sbox[i] = y;
        isbox[y] = (uint8_t)i;
    }
    for (int i = 0; i < 256; ++i) {
        uint8_t s = sbox[i];
        /* One column of MixColumns times s, as the bytes 2s, s, s, 3s from the lowest up. For i =
           0, s is 0x63 and w is 0xA56363C6. */
        uint32_t w = word_of(xtime(s), s, s, (uint8_t)(xtime(s) ^ s));
        uint8_t is = isbox[i];
        uint32_t v = word_of(mul(0x0E, is), mul(0x09, is), mul(0x0D, is), mul(0x0B, is));
        uint32_t l = s;
        uint32_t il0 = is;
        /* Table k is table 0 rotated by k bytes, so a byte in row k is looked up already in its
           place and the round needs no rotations. */
        for (int k = 0; k < 4; ++k) {
            ft[k][i] = w;
            it[k][i] = v;
            fl[k][i] = l;
            il[k][i] = il0;
            w = rotl8(w);
            v = rotl8(v);
            l = rotl8(l);
            il0 = rotl8(il0);
        }
    }
}

static void ensure_tables(void) {
    pthread_once(&tables_once, build_tables);
}

void gen_tabs(void) {
    ensure_tables();
}

static uint32_t sub_word(uint32_t w) {
    return word_of(sbox[w & 0xFF], sbox[(w >> 8) & 0xFF], sbox[(w >> 16) & 0xFF], sbox[w >> 24]);
}

/* The it tables undo the S-box before they multiply; indexing them through sbox cancels that,
   since isbox[sbox[x]] is x, and leaves InvMixColumns alone. */
static uint32_t inv_mix_column(uint32_t w) {
    return it[0][sbox[w & 0xFF]] ^ it[1][sbox[(w >> 8) & 0xFF]] ^ it[2][sbox[(w >> 16) & 0xFF]] ^
           it[3][sbox[w >> 24]];
}

/* Any other key length gives -1 with the context untouched. The schedule takes 44, 52 or 60 words
   for 16, 24 or 32 key bytes, for 10, 12 or 14 rounds. */
static int set_key(aes_ctx* ctx, const unsigned char* key, int key_len) {
    if (key_len != 16 && key_len != 24 && key_len != 32) {
        return -1;
    }
    ensure_tables();
    int nk = key_len / 4;
    int nr = nk + 6;
    int words = 4 * (nr + 1);
    ctx->key_length = (uint32_t)key_len;
    for (int i = 0; i < nk; ++i) {
        ctx->erk[i] = word_of(key[4 * i], key[4 * i + 1], key[4 * i + 2], key[4 * i + 3]);
    }
    for (int i = nk; i < words; ++i) {
        uint32_t t = ctx->erk[i - 1];
        if (i % nk == 0) {
            /* With the first byte in the low bits, the key schedule's byte rotation is a right
               rotation by 8. The rcon index stays within 0..9: a 16-byte key ends at i = 43, and
               its last use is i = 40, index 9. */
            t = sub_word((t >> 8) | (t << 24)) ^ rcon[i / nk - 1];
        } else if (nk > 6 && i % nk == 4) {
            t = sub_word(t);
        }
        ctx->erk[i] = ctx->erk[i - nk] ^ t;
    }
    /* The decryption schedule is the encryption schedule with its rounds reversed: for 10 rounds,
       drk[0..3] is erk[40..43]. The two outer round keys stay as they are because no column mixing
       lies between them and the block's ends. */
    for (int round = 0; round <= nr; ++round) {
        for (int c = 0; c < 4; ++c) {
            uint32_t w = ctx->erk[4 * (nr - round) + c];
            ctx->drk[4 * round + c] = (round == 0 || round == nr) ? w : inv_mix_column(w);
        }
    }
    return 0;
}

int aes_set_key(aes_ctx* ctx, const unsigned char* key, int key_len) {
    return set_key(ctx, key, key_len);
}

static uint32_t load(const unsigned char* p) {
    return word_of(p[0], p[1], p[2], p[3]);
}

static void store(unsigned char* p, uint32_t w) {
    p[0] = (unsigned char)w;
    p[1] = (unsigned char)(w >> 8);
    p[2] = (unsigned char)(w >> 16);
    p[3] = (unsigned char)(w >> 24);
}

/* Byte n of w counted from the lowest: B(0xA56363C6, 3) is 0xA5. */
#define B(w, n) (((w) >> (8 * (n))) & 0xFF)

/* One block through all rounds: rounds are the full-round tables, last the
 * last-round tables and k the expanded key of the direction. The forward
 * cipher takes byte n of a column from column c + n (shift 1); the
 * equivalent inverse cipher from column c - n (shift 3). Always inlined, so
 * each direction compiles with its tables and shift as constants. */
static inline __attribute__((always_inline)) void crypt_block(int nr, const uint32_t* k,
                                                              uint32_t (*rounds)[256],
                                                              uint32_t (*last)[256], int shift,
                                                              unsigned char out[16],
                                                              const unsigned char in[16]) {
    /* The whole input is loaded before the first store, so out may be the same buffer as in. t
       keeps the new state apart, because each new column still reads four columns of the old one. */
    uint32_t s[4], t[4];
    for (int c = 0; c < 4; ++c) {
        s[c] = load(in + 4 * c) ^ k[c];
    }
    for (int round = 1; round < nr; ++round) {
        k += 4;
        for (int c = 0; c < 4; ++c) {
            /* With shift 3, column 0 takes its last byte from column (0 + 9) & 3 = 1, which is
               column -3 wrapped around. */
            t[c] = rounds[0][B(s[c], 0)] ^ rounds[1][B(s[(c + shift) & 3], 1)] ^
                   rounds[2][B(s[(c + 2) & 3], 2)] ^ rounds[3][B(s[(c + 3 * shift) & 3], 3)] ^ k[c];
        }
        memcpy(s, t, sizeof s);
    }
    k += 4;
    for (int c = 0; c < 4; ++c) {
        store(out + 4 * c, last[0][B(s[c], 0)] ^ last[1][B(s[(c + shift) & 3], 1)] ^
                               last[2][B(s[(c + 2) & 3], 2)] ^
                               last[3][B(s[(c + 3 * shift) & 3], 3)] ^ k[c]);
    }
}

static void encrypt_block(const aes_ctx* ctx, unsigned char out[16], const unsigned char in[16]) {
    crypt_block((int)ctx->key_length / 4 + 6, ctx->erk, ft, fl, 1, out, in);
}

static void decrypt_block(const aes_ctx* ctx, unsigned char out[16], const unsigned char in[16]) {
    crypt_block((int)ctx->key_length / 4 + 6, ctx->drk, it, il, 3, out, in);
}

void aes_encrypt(const aes_ctx* ctx, unsigned char out[16], const unsigned char in[16]) {
    encrypt_block(ctx, out, in);
}

void aes_decrypt(const aes_ctx* ctx, unsigned char out[16], const unsigned char in[16]) {
    decrypt_block(ctx, out, in);
}

/* Prints the bytes in hexadecimal up to the first zero byte, so the text must be terminated, and
   binary data ends at its first zero. */
void output(const char* text) {
    const unsigned char* p = (const unsigned char*)text;
    for (size_t i = 0; p[i] != 0; ++i) {
        if (i > 0 && i % 16 == 0) {
            fputs(" ", stdout);
        }
        printf(" 0x%02x ", p[i]);
    }
    fputs(" ", stdout);
    fflush(stdout);
}

/* One allocation holds everything; callers see the address of Public, and aes_block steps back
   from it to the whole record. */
typedef struct AESBlock {
    RZ_Alloc* allocator;
    aes_ctx Privated;
    RZ_AES Public;
} AESBlock;

static AESBlock* aes_block(RZ_AES* Public) {
    return RZU_CONTAINER_OF(Public, AESBlock, Public);
}

static const char* AES_typeName(RZ_AES* Public) {
    (void)Public;
    return "AES";
}

static void AES_dump(RZ_AES* Public) {
    (void)Public;
}

static int AES_threadsafe(RZ_AES* Public) {
    (void)Public;
    return 0;
}

static void AES_free(RZ_AES* Public) {
    RZ_AES* copy = Public;
    RZ_AES_Free(&copy);
}

/* The longest buffer whose length rounded up to whole blocks is still an
 * int, the result of encrypt. */
enum { AES_LENGTH_MAX = INT_MAX - 15 };

/* Fills the last block up with zero bytes and returns the padded length: 20 bytes make 2 blocks,
   so crypto needs room for 32 and the result is 32. The caller has to keep the true length, as the
   padding does not record it. */
static int AES_encrypt(RZ_AES* Public, const void* origin, int len, void* crypto) {
    RZ_EXPECT(RZ_NULL != origin, -1);
    RZ_EXPECT(len > 0, -1);
    RZ_EXPECT(RZ_NULL != crypto, -1);
    RZ_EXPECT(len <= AES_LENGTH_MAX, -1);
    const aes_ctx* ctx = &aes_block(Public)->Privated;
    const unsigned char* in = (const unsigned char*)origin;
    unsigned char* out = (unsigned char*)crypto;
    int blocks = (len + 15) / 16;
    for (int b = 0; b < blocks; ++b) {
        /* A fresh zeroed block each time supplies the padding, and copying the input first lets
           origin and crypto be the same buffer. */
        unsigned char work[16] = {0};
        int n = len - 16 * b < 16 ? len - 16 * b : 16;
        memcpy(work, in + 16 * b, (size_t)n);
        encrypt_block(ctx, out + 16 * b, work);
    }
    return blocks * 16;
}

/* Accepts whole blocks only and returns len unchanged, so zero bytes added by AES_encrypt come
   back as part of the data. */
static int AES_decrypt(RZ_AES* Public, const void* crypto, int len, void* origin) {
    unsigned char icache[16];
    RZ_EXPECT(RZ_NULL != crypto, -1);
    RZ_EXPECT(len > 0, -1);
    RZ_EXPECT(RZ_NULL != origin, -1);
    RZ_EXPECT(0 == (len % sizeof(icache)), -1);
    const aes_ctx* ctx = &aes_block(Public)->Privated;
    const unsigned char* in = (const unsigned char*)crypto;
    unsigned char* out = (unsigned char*)origin;
    for (int b = 0; b < len / 16; ++b) {
        memcpy(icache, in + 16 * b, sizeof icache);
        decrypt_block(ctx, out + 16 * b, icache);
    }
    return len;
}

RZ_AES* RZ_AES_Create(RZ_Alloc* Alloctr, const void* key, int key_len) {
    RZ_EXPECT(RZ_NULL != Alloctr, NULL);
    RZ_EXPECT(RZ_NULL != key, NULL);
    RZ_EXPECT(16 == key_len || 24 == key_len || 32 == key_len, NULL);
    ensure_tables();
    AESBlock* Privated = (AESBlock*)Alloctr->alloc(Alloctr, sizeof(AESBlock));
    RZ_EXPECT(RZ_NULL != Privated, NULL);
    if (set_key(&Privated->Privated, (const unsigned char*)key, key_len) != 0) {
        Alloctr->freep(Alloctr, Privated);
        rzu_log_line(RZ_LOG_ERROR, "AES: Set Key Failed.");
        return NULL;
    }
    Privated->allocator = Alloctr;
    RZ_AES* Public = &Privated->Public;
    Public->typeName = AES_typeName;
    Public->dump = AES_dump;
    Public->threadsafe = AES_threadsafe;
    Public->free = AES_free;
    Public->encrypt = AES_encrypt;
    Public->decrypt = AES_decrypt;
    return Public;
}

/* Clears the caller's handle and wipes the key material before the block goes back; afterwards the
   allocator may hand the memory to someone else. The allocator must therefore outlive the object. */
int RZ_AES_Free(RZ_AES** AES_r) {
    RZ_EXPECT(RZ_NULL != AES_r, -1);
    RZ_EXPECT(RZ_NULL != AES_r[0], -1);
    AESBlock* block = aes_block(*AES_r);
    *AES_r = NULL;
    memset(&block->Privated, 0, sizeof block->Privated); /* no key schedule left behind */
    block->allocator->freep(block->allocator, block);
    return 0;
}
