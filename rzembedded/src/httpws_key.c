/*
 * Keys of the websocket handshake and the check of its reply.
 *
 * Each handshake draws a fresh 16-byte nonce: RFC 6455 asks for one per
 * connection, and a fixed key would let any cache or proxy on the way
 * replay an old upgrade. The accept value is compared with the reply's
 * value as received: the head object's ordinary value is percent-decoded,
 * which turns the "+" that Base64 accept values often hold into a blank.
 */
#include <errno.h>
#include <stdatomic.h>
#include <string.h>
#include <strings.h>
#include <sys/random.h>

#include "rz/base64.h"
#include "rz/digest.h"
#include "rz/http.h"
#include "rz/memalloc.h"
#include "rze_check.h"
#include "rze_httpws.h"

/* RFC 6455 section 1.3. */
static const char kAcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

static int kernel_random(void* buf, size_t len) {
    unsigned char* p = (unsigned char*)buf;
    size_t done = 0;
    while (done < len) {
        ssize_t n = getrandom(p + done, len - done, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        done += (size_t)n;
    }
    return 0;
}

static _Atomic(RzeRandomSource) g_source = kernel_random;

void rze_ws_set_random_source(RzeRandomSource source) {
    atomic_store(&g_source, source != NULL ? source : kernel_random);
}

int rze_ws_random(void* buf, size_t len) {
    RzeRandomSource source = atomic_load(&g_source);
    return source(buf, len);
}

int rze_ws_make_key(char key[RZE_WS_KEY_TEXT]) {
    unsigned char nonce[16];
    if (rze_ws_random(nonce, sizeof nonce) != 0) {
        return -1;
    }
    return RZ_Base64_EncodeV2(nonce, (int)sizeof nonce, key, RZE_WS_KEY_TEXT) == 24 ? 0 : -1;
}

int rze_ws_accept_for(const char* key, char accept[RZE_WS_ACCEPT_TEXT]) {
    /* The digest object lives on a small arena of its own: nothing of the
     * caller's allocator is used, whatever state it is in. */
    _Alignas(16) unsigned char memory[1024];
    RZ_Alloc* arena = RZ_Alloc_Create(memory, (int)sizeof memory);
    RZ_SHA* sha = RZ_SHA_Create(arena, RZ_SHA_TYPE_SHA1);
    if (sha == NULL) {
        RZ_Alloc_Free(&arena, NULL);
        return -1;
    }
    unsigned char digest[20];
    int ok = sha->update(sha, key, (unsigned)strlen(key)) == 0 &&
             sha->update(sha, kAcceptGuid, (unsigned)(sizeof kAcceptGuid - 1)) == 0 &&
             sha->result(sha, 0, digest, (int)sizeof digest) != NULL;
    RZ_SHA_Free(&sha);
    RZ_Alloc_Free(&arena, NULL);
    if (!ok) {
        return -1;
    }
    return RZ_Base64_EncodeV2(digest, (int)sizeof digest, accept, RZE_WS_ACCEPT_TEXT) == 28 ? 0
                                                                                            : -1;
}

/* name equals want ignoring ASCII case and the blanks around name. */
static int same_option_name(const char* name, const char* want) {
    while (*name == ' ' || *name == '\t') {
        ++name;
    }
    size_t n = strlen(name);
    while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\t')) {
        --n;
    }
    return n == strlen(want) && strncasecmp(name, want, n) == 0;
}

/* The accept value as received, found by name in any case; null when the
 * reply has none. */
static const char* raw_accept(HTTPHeadField* Reply) {
    int count = Reply->countOption(Reply);
    for (int i = 0; i < count; ++i) {
        const char* name = NULL;
        const char* value = NULL;
        if (Reply->indexOfOption(Reply, i, &name, &value) == 0 && name != NULL &&
            same_option_name(name, "Sec-WebSocket-Accept")) {
            return RZ_HTTPUtils_GetRawOption(Reply, name, NULL);
        }
    }
    return NULL;
}

int rze_ws_check_reply(RZ_Alloc* Alloctr, const char* reply, int len, const char* key) {
    if (reply == NULL || len <= 0 || key == NULL) {
        return -1;
    }
    int headLength = len;
    HTTPHeadField* Reply = RZ_HTTPUtils_ParseHeadField(Alloctr, "HTTP", reply, &headLength);
    if (Reply == NULL) {
        return -1;
    }
    int result = -1;
    if (!Reply->isRequest && Reply->statusCode == 401) {
        const char* challenge = RZ_HTTPUtils_GetRawOption(Reply, "WWW-Authenticate", NULL);
        if (challenge != NULL) {
            RZE_LOG_DEBUG("%s", challenge);
        }
    } else if (!Reply->isRequest && Reply->statusCode == 101) {
        char expected[RZE_WS_ACCEPT_TEXT];
        const char* accept = raw_accept(Reply);
        if (accept != NULL && rze_ws_accept_for(key, expected) == 0 &&
            strcmp(accept, expected) == 0) {
            result = 0;
        }
    }
    RZ_HTTPUtils_FreeHeadField(&Reply);
    return result;
}
