/*
 * The users table of the HTTP server (HTTPAccessUsers) and the check of
 * an Authorization value against it.
 *
 * Secrets:
 *  1. Passwords are compared in time that depends only on the lengths, so
 *     a client cannot find a password byte by byte from answer times.
 *  2. No line carries a password: Basic logs only the user name. No line
 *     carries a Digest response either, the expected one nor the received
 *     one: the nonce lasting the server's life, an accepted response (or
 *     one refused here but valid for another method) would let any reader
 *     of the log send that request again. Both show as asterisks.
 *  3. Decoded credentials and the stored password copies on the stack
 *     are wiped before return.
 *  4. Names and passwords longer than 31 characters are refused, not cut:
 *     a cut password would never match the one the client sends, and a cut
 *     name would never be found.
 *
 * Digest (RFC 2069, MD5): response = MD5(A1 ":" nonce ":" A2) with
 * A1 = MD5(user ":" realm ":" password) and A2 = MD5(method ":" uri), each
 * as lower-case hexadecimal text, computed with MD5 objects on an arena
 * over a 64 KiB buffer of the caller's stack.
 */
#include <string.h>
#include <strings.h>

#include "rz/base64.h"
#include "rz/digest.h"
#include "rz/httpserver.h"
#include "rz/memalloc.h"
#include "rz/strlist.h"
#include "rze_check.h"
#include "rze_httpserver.h"
#include "rze_memalloc.h"

/* Keeps user names with their passwords in a string list and decides whether an Authorization
   value proves one of them. HTTPAccessUsers_verify picks the scheme by its prefix: verify_basic
   decodes the password and compares it directly, verify_digest recomputes the response from the
   stored password. Both fetch that password through HTTPAccessUsers_hasUser and end in
   rze_secret_equal. The list is made by the first addUser, so the other methods must cope with a
   null list. */
static const char kMaskedResponse[] = "********************************";

enum {
    /* The 31 characters that addUser accepts at most, plus the terminator. */
    PASSWORD_BUFFER = 32,
    BASIC_DECODED_MAX = 514,
    DIGEST_PARAM_MAX = 256,
    DIGEST_ARENA = 65536,
    MD5_HEX = 33
};

typedef struct AccessPrivated {
    RZ_Alloc* Alloctr;
    RZ_StrList* user_sets; /* made by the first addUser */
} AccessPrivated;

/* One allocation holds both parts. Callers get the address of Public, which lies inside the block,
   so private_of and the free function must step back to the block's start. */
typedef struct AccessBlock {
    AccessPrivated Privated;
    HTTPAccessUsers Public;
} AccessBlock;

static AccessPrivated* private_of(HTTPAccessUsers* Public) {
    return &RZE_CONTAINER_OF(Public, AccessBlock, Public)->Privated;
}

/* Runs over the longer length, reads missing bytes as 0 and gathers differences in diff without
   leaving early. The length test is needed on its own: "ab" against "ab" plus a zero byte gives
   only zero XORs, yet diff starts at 1 and the result is 0. */
int rze_secret_equal(const void* a, size_t alen, const void* b, size_t blen) {
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    size_t n = alen > blen ? alen : blen;
    unsigned diff = alen != blen;
    for (size_t i = 0; i < n; ++i) {
        unsigned cx = i < alen ? x[i] : 0u;
        unsigned cy = i < blen ? y[i] : 0u;
        diff |= cx ^ cy;
    }
    return diff == 0;
}

/* Walks the comma-separated name=value pairs and answers 0 with the first value whose name
   matches. On -1 the content of out is not usable: values of other parameters are written there
   too while they are skipped, and no terminator is set. */
int rze_digest_param(const char* authorization, const char* name, char* out, size_t size) {
    if (authorization == NULL || strncasecmp(authorization, "Digest ", 7) != 0 || size == 0) {
        return -1;
    }
    size_t nameLength = strlen(name);
    const char* p = authorization + 7;
    while (*p != '\0') {
        while (*p == ' ' || *p == '\t' || *p == ',') {
            ++p;
        }
        const char* key = p;
        while (*p != '\0' && *p != '=' && *p != ',' && *p != ' ' && *p != '\t') {
            ++p;
        }
        size_t keyLength = (size_t)(p - key);
        while (*p == ' ' || *p == '\t') {
            ++p;
        }
        if (*p != '=') {
            continue; /* a word without a value */
        }
        ++p;
        while (*p == ' ' || *p == '\t') {
            ++p;
        }
        /* The key is not terminated in the header, hence the length test first; it also keeps
           "nonce" from matching "cnonce" or a longer name that begins with it. */
        int wanted = keyLength == nameLength && strncasecmp(key, name, nameLength) == 0;
        size_t length = 0;
        int tooLong = 0;
        if (*p == '"') {
            ++p;
            while (*p != '\0' && *p != '"') {
                /* A backslash makes the next character literal, so an escaped quote does not end
                   the value; the backslash itself is not stored. */
                if (*p == '\\' && p[1] != '\0') {
                    ++p;
                }
                /* One byte stays reserved for the terminator: with size 256, 255 characters fit
                   and the next one sets tooLong. Scanning goes on regardless, because an overlong
                   value matters only if it belongs to the wanted name. */
                if (length + 1 < size) {
                    out[length] = *p;
                } else {
                    tooLong = 1;
                }
                ++length;
                ++p;
            }
            if (*p != '"') {
                return -1; /* an unterminated quote ends the value list */
            }
            ++p;
        } else {
            while (*p != '\0' && *p != ',' && *p != ' ' && *p != '\t') {
                if (length + 1 < size) {
                    out[length] = *p;
                } else {
                    tooLong = 1;
                }
                ++length;
                ++p;
            }
        }
        if (wanted) {
            if (tooLong) {
                return -1;
            }
            out[length] = '\0';
            return 0;
        }
    }
    return -1;
}

static const char* HTTPAccessUsers_typeName(HTTPAccessUsers* Public) {
    (void)Public;
    return "HTTPAccessUsers";
}

static void HTTPAccessUsers_dump(HTTPAccessUsers* Public) {
    (void)Public;
}

static int HTTPAccessUsers_threadsafe(HTTPAccessUsers* Public) {
    (void)Public;
    return 0;
}

/* Only the local copy of the handle is cleared; the caller's own pointer is left as it was and
   must not be used again. */
static void HTTPAccessUsers_free(HTTPAccessUsers* Public) {
    HTTPAccessUsers* handle = Public;
    RZ_HTTPServer_FreeAccessUsers(&handle);
}

/* An empty password is accepted, an empty name is not. The value is stored with its terminator, at
   most 32 bytes, which is what the buffers passed to hasUser hold. */
static int HTTPAccessUsers_addUser(HTTPAccessUsers* Public, const char* user,
                                   const char* password) {
    RZE_EXPECT(RZ_NULL != user, -1);
    RZE_EXPECT(RZ_NULL != password, -1);
    RZE_EXPECT(strlen(user) > 0 && strlen(user) <= 31, -1);
    RZE_EXPECT(strlen(password) <= 31, -1);
    AccessPrivated* Privated = private_of(Public);
    /* If the list cannot be made, the pointer stays null and the next call tries again. */
    if (Privated->user_sets == NULL) {
        Privated->user_sets = RZ_StrList_Create(Privated->Alloctr);
    }
    RZE_EXPECT(RZ_NULL != Privated->user_sets, -1);
    return Privated->user_sets->insert(Privated->user_sets, 1, user, password,
                                       (unsigned)strlen(password) + 1);
}

/* The result of remove is not passed on, so 0 does not tell whether the user existed; a null name
   also gives 0. The -1 means that no list has been made yet. */
static int HTTPAccessUsers_dropUser(HTTPAccessUsers* Public, const char* user) {
    AccessPrivated* Privated = private_of(Public);
    if (Privated->user_sets == NULL) {
        rze_expect_failed(__func__, __LINE__, "(((void *)0)) !=Privated->user_sets");
        return -1;
    }
    if (user != NULL) {
        Privated->user_sets->remove(Privated->user_sets, user);
    }
    return 0;
}

/* Answers 1 with the password copied to passphrase, else 0. There is no size argument: the caller
   must provide PASSWORD_BUFFER bytes. */
static int HTTPAccessUsers_hasUser(HTTPAccessUsers* Public, const char* username,
                                   char* passphrase) {
    RZE_EXPECT(RZ_NULL != username, 0);
    RZE_EXPECT(RZ_NULL != passphrase, 0);
    AccessPrivated* Privated = private_of(Public);
    if (Privated->user_sets == NULL) {
        return 0;
    }
    int length = PASSWORD_BUFFER;
    const char* value = NULL;
    /* A hit counts only when the list reports 0 and value points at the caller's own buffer; with
       another pointer, passphrase could not be relied on. */
    if (Privated->user_sets->indexOfKey(Privated->user_sets, username, &value, passphrase,
                                        &length) != 0 ||
        value != passphrase) {
        return 0;
    }
    return 1;
}

/* Basic credentials: base64("user:password"). */
static int verify_basic(HTTPAccessUsers* Public, const char* encoded) {
    /* The extra byte leaves room for the terminator at decoded[n] even when n reaches the decoding
       limit. */
    char decoded[BASIC_DECODED_MAX + 1];
    char stored[PASSWORD_BUFFER];
    int ok = 0;
    int n = RZ_Base64_DecodeV2(encoded, decoded, BASIC_DECODED_MAX);
    /* The first colon splits the text, so a password may contain colons: "bob:a:b" gives the user
       "bob" and the password "a:b". An empty or failed decode has no colon and is refused. */
    char* colon = n > 0 ? (char*)memchr(decoded, ':', (size_t)n) : NULL;
    if (colon != NULL) {
        decoded[n] = '\0';
        *colon = '\0';
        const char* password = colon + 1;
        /* Measured by position, not with strlen, so a zero byte inside the password counts: "abc",
           a zero byte and "x" make 5 bytes and do not match a stored "abc". */
        size_t passwordLength = (size_t)(decoded + n - password);
        HTTPS_LOG_DEBUG("Try Authorize( username = \"%s\" ).", decoded);
        /* A name with a zero byte inside is refused, since the lookup would stop there and find
           the shorter name. */
        if (memchr(decoded, '\0', (size_t)(colon - decoded)) == NULL &&
            HTTPAccessUsers_hasUser(Public, decoded, stored)) {
            ok = rze_secret_equal(password, passwordLength, stored, strlen(stored));
        }
    }
    /* explicit_bzero is used because a plain memset on buffers about to go out of scope may be
       optimised away. */
    explicit_bzero(decoded, sizeof decoded);
    explicit_bzero(stored, sizeof stored);
    return ok;
}

/* MD5 of the parts joined by ":", as hexadecimal text; 0 or -1. */
static int md5_joined(RZ_Alloc* arena, const char* const* parts, int count, char hex[MD5_HEX]) {
    RZ_MD5* md5 = RZ_MD5_Create(arena);
    if (md5 == NULL) {
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        /* The separator goes between parts only: three parts give two colons. */
        if (i > 0) {
            md5->update(md5, ":", 1);
        }
        md5->update(md5, parts[i], (unsigned)strlen(parts[i]));
    }
    /* The object is freed on both outcomes; afterwards done is only compared with null, never
       followed. */
    void* done = md5->result(md5, 1, hex, MD5_HEX);
    RZ_MD5_Free(&md5);
    return done != NULL ? 0 : -1;
}

typedef struct DigestParams {
    char username[DIGEST_PARAM_MAX];
    char realm[DIGEST_PARAM_MAX];
    char uri[DIGEST_PARAM_MAX];
    char nonce[DIGEST_PARAM_MAX];
    char response[DIGEST_PARAM_MAX];
} DigestParams;

/* Needs all five parameters; one that is missing or longer than 255 characters refuses the request
   before any lookup. Other parameters in the header are ignored. */
static int verify_digest(HTTPAccessUsers* Public, const char* method, const char* realm,
                         const char* nonce, const char* authorization) {
    DigestParams d;
    if (rze_digest_param(authorization, "username", d.username, sizeof d.username) != 0 ||
        rze_digest_param(authorization, "realm", d.realm, sizeof d.realm) != 0 ||
        rze_digest_param(authorization, "uri", d.uri, sizeof d.uri) != 0 ||
        rze_digest_param(authorization, "nonce", d.nonce, sizeof d.nonce) != 0 ||
        rze_digest_param(authorization, "response", d.response, sizeof d.response) != 0) {
        return 0;
    }
    HTTPS_LOG_DEBUG(
        "Try Authorize( username = \"%s\", realm = \"%s\", uri = \"%s\", nonce = \"%s\", "
        "response = \"%s\" ).",
        d.username, d.realm, d.uri, d.nonce, kMaskedResponse);
    char password[PASSWORD_BUFFER];
    /* The order matters: null arguments are ruled out before strcmp, and the password is fetched
       only once realm and nonce match the server's. */
    if (realm == NULL || nonce == NULL || method == NULL || strcmp(d.realm, realm) != 0 ||
        strcmp(d.nonce, nonce) != 0 || !HTTPAccessUsers_hasUser(Public, d.username, password)) {
        return 0;
    }
    /* This buffer alone exceeds the 16 KiB minimum stack of a pool thread, so the calling thread
       needs a much larger stack. */
    _Alignas(16) unsigned char memory[DIGEST_ARENA];
    RZ_Alloc* arena = RZ_Alloc_Create(memory, (int)sizeof memory);
    char a1[MD5_HEX];
    char a2[MD5_HEX];
    char expected[MD5_HEX];
    const char* partsA1[] = {d.username, d.realm, password};
    const char* partsA2[] = {method, d.uri};
    /* The array holds addresses, so a1 and a2 may still be unfilled here; their text is read only
       by the third md5_joined. */
    const char* partsResponse[] = {a1, d.nonce, a2};
    /* Each step runs only if the one before succeeded, so expected is read only when complete. For
       method GET and uri /x, a2 is the MD5 text of "GET:/x". */
    int ok = arena != NULL && md5_joined(arena, partsA1, 3, a1) == 0 &&
             md5_joined(arena, partsA2, 2, a2) == 0 &&
             md5_joined(arena, partsResponse, 3, expected) == 0 &&
             rze_secret_equal(expected, strlen(expected), d.response, strlen(d.response));
    /* Also reached when the arena or an MD5 step failed, so the line does not prove a wrong
       password. */
    if (!ok) {
        HTTPS_LOG_ERROR("Digest Failed ( %s/%s ).", kMaskedResponse, kMaskedResponse);
    }
    if (arena != NULL) {
        RZ_Alloc_Free(&arena, NULL);
    }
    /* a1 is wiped like the password: whoever has it can compute valid responses for this user and
       realm. */
    explicit_bzero(password, sizeof password);
    explicit_bzero(a1, sizeof a1);
    explicit_bzero(expected, sizeof expected);
    return ok;
}

/* Answers 1 for accepted and 0 for refused; a missing header is refused without a log line. The
   Digest value is passed on whole, because rze_digest_param checks the prefix itself, while Basic
   gets only the encoded part. */
static int HTTPAccessUsers_verify(HTTPAccessUsers* Public, const char* method, const char* realm,
                                  const char* nonce, const char* authorization) {
    if (authorization == NULL) {
        return 0;
    }
    if (strncasecmp(authorization, "Basic ", 6) == 0) {
        return verify_basic(Public, authorization + 6);
    }
    if (strncasecmp(authorization, "Digest ", 7) == 0) {
        return verify_digest(Public, method, realm, nonce, authorization);
    }
    HTTPS_LOG_ERROR("Unknown Authorized Method.");
    return 0;
}

static int HTTPAccessUsers_verifyEx(HTTPAccessUsers* Public, const void* unused1,
                                    const char* method, const char* realm, const char* nonce,
                                    const void* unused5, const char* authorization) {
    (void)unused1;
    (void)unused5;
    return HTTPAccessUsers_verify(Public, method, realm, nonce, authorization);
}

/* The initialiser is positional: its order must follow the members of HTTPAccessUsers. verifyEx
   comes before verify, and their parameter lists differ. */
static const HTTPAccessUsers kAccessOps = {
    HTTPAccessUsers_typeName, HTTPAccessUsers_dump,     HTTPAccessUsers_threadsafe,
    HTTPAccessUsers_free,     HTTPAccessUsers_addUser,  HTTPAccessUsers_dropUser,
    HTTPAccessUsers_hasUser,  HTTPAccessUsers_verifyEx, HTTPAccessUsers_verify,
};

HTTPAccessUsers* RZ_HTTPServer_CreateAccessUsers(RZ_Alloc* Alloctr) {
    Alloctr = rze_alloc_or_os(Alloctr);
    AccessBlock* Privated = (AccessBlock*)Alloctr->alloc(Alloctr, sizeof(AccessBlock));
    RZE_EXPECT(RZ_NULL != Privated, NULL);
    Privated->Privated.Alloctr = Alloctr;
    /* Copies the whole table, so each object carries its own function pointers. */
    Privated->Public = kAccessOps;
    return &Privated->Public;
}

int RZ_HTTPServer_FreeAccessUsers(HTTPAccessUsers** HTTPAccessUsers_r) {
    RZE_EXPECT(RZ_NULL != HTTPAccessUsers_r, -1);
    RZE_EXPECT(RZ_NULL != HTTPAccessUsers_r[0], -1);
    AccessBlock* block = RZE_CONTAINER_OF(*HTTPAccessUsers_r, AccessBlock, Public);
    *HTTPAccessUsers_r = NULL;
    /* The list goes first, since the block holds the pointer to it; it is null when no user was
       ever added. */
    if (block->Privated.user_sets != NULL) {
        RZ_StrList_Free(&block->Privated.user_sets);
    }
    RZ_Alloc* Alloctr = block->Privated.Alloctr;
    Alloctr->freep(Alloctr, block);
    return 0;
}
