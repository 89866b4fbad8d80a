/*
 * The websocket opening handshake.
 *
 * Memory: the main program runs the whole talk test on a thread-safe
 * allocator over 4096 bytes. The socket and both HTTP heads come from it,
 * and on a 64-bit build the request head and the reply head together
 * would not fit, so the request head is freed as soon as its text exists
 * (nothing reads it afterwards): the two heads never coexist.
 *
 * Secrets: the credentials and their Base64 text live only in stack
 * buffers that are wiped before return, and the request text, which holds
 * them too, is overwritten by the reply. Nothing here logs them; the head
 * dump masks the Authorization value.
 */
#include <stdio.h>
#include <string.h>

#include "rz/base64.h"
#include "rz/http.h"
#include "rz/httpws.h"
#include "rz/log.h"
#include "rz/socket.h"
#include "rze_check.h"
#include "rze_httpws.h"

enum { TEXT_MAX = 4096, CREDENTIALS_MAX = 1024, WS_VERSION = 13 };

/* The parsed URL as a console table. */
static void print_url(const ParsedURL* parsed) {
    RZ_TermTbl tbl;
    RZ_TermTbl_BeginDraw(&tbl, "URL", 96, 4);
    RZ_TermTbl_PutKeyValue(&tbl, 0, "Protocol", "%s", parsed->protocol);
    RZ_TermTbl_PutKeyValue(&tbl, 0, "Host", "%s", parsed->host);
    RZ_TermTbl_PutKeyValue(&tbl, 0, "Port", "%u", (unsigned)parsed->port);
    RZ_TermTbl_PutKeyValue(&tbl, 0, "Absolute Path", "%s", parsed->absPath);
    if (parsed->query != NULL) {
        RZ_TermTbl_PutKeyValue(&tbl, 0, "Query String", "%s", parsed->query);
    }
    RZ_TermTbl_EndDraw(&tbl);
}

/* Adds "Authorization: Basic <base64 of user:password>"; 0 or -1. */
static int add_authorization(HTTPHeadField* HeadField, const char* user, const char* password) {
    char credentials[CREDENTIALS_MAX];
    char encoded[CREDENTIALS_MAX];
    int result = -1;
    int n =
        snprintf(credentials, sizeof credentials, "%s:%s", user, password != NULL ? password : "");
    int size = (int)sizeof encoded;
    if (n >= 0 && n < (int)sizeof credentials &&
        RZ_Base64_Encode(credentials, n, encoded, &size) == 0 &&
        HeadField->addOption(HeadField, 1, "Authorization", "Basic %s", encoded) >= 0) {
        result = 0;
    }
    explicit_bzero(credentials, sizeof credentials);
    explicit_bzero(encoded, sizeof encoded);
    return result;
}

/* Builds the upgrade request in HeadField and its text in text; the
 * text's length, or -1. */
static int build_request(HTTPHeadField* HeadField, const ParsedURL* parsed, const char* key,
                         const char* user, const char* password, char* text) {
    int length = -1;
    if (HeadField->setRequest(HeadField, "GET", parsed->absPath, parsed->query) == 0 &&
        HeadField->addOption(HeadField, 1, "Host", "%s:%u", parsed->host, (unsigned)parsed->port) >=
            0 &&
        HeadField->addOption(HeadField, 1, "Connection", "%s", "upgrade") >= 0 &&
        HeadField->addOption(HeadField, 1, "Upgrade", "%s", "websocket") >= 0 &&
        HeadField->addOption(HeadField, 1, "Sec-WebSocket-Key", "%s", key) >= 0 &&
        HeadField->addOption(HeadField, 1, "Sec-WebSocket-Version", "%u", (unsigned)WS_VERSION) >=
            0 &&
        (user == NULL || add_authorization(HeadField, user, password) == 0)) {
        int size = TEXT_MAX;
        if (HeadField->toText(HeadField, text, &size) == 0) {
            length = size;
            HeadField->dump(HeadField);
        }
    }
    return length;
}

SockUDP* RZ_HTTPWS_Handshake(RZ_Alloc* Alloctr, const char* url, const char* user,
                             const char* password, unsigned int usec) {
    RZE_EXPECT(RZ_NULL != url, NULL);
    ParsedURL parsed;
    if (RZ_HTTPUtils_ParseURL(url, &parsed) != 0) {
        RZE_LOG_ERROR(
            "HTTPWS: Address( URL = %s ) Error, Should be \"ws://<ip>[:<port>]/[abspath]\".", url);
        return NULL;
    }
    if (parsed.protocol == NULL || strcmp(parsed.protocol, "WS") != 0) {
        return NULL;
    }
    print_url(&parsed);

    SockUDP* ConnTCP = RZ_Socket_CreateTCP(Alloctr);
    if (ConnTCP == NULL) {
        return NULL;
    }
    char text[TEXT_MAX];
    char key[RZE_WS_KEY_TEXT];
    int ok = 0;
    if (ConnTCP->connectEx(ConnTCP, parsed.host, parsed.port, usec) == 0 &&
        rze_ws_make_key(key) == 0) {
        int length = -1;
        HTTPHeadField* HeadField = RZ_HTTPUtils_CreateHeadField(Alloctr, "HTTP", 1, 1);
        if (RZE_CHECK(RZ_NULL != HeadField)) {
            length = build_request(HeadField, &parsed, key, user, password, text);
            /* Freed before the reply head exists: see the top of the file. */
            RZ_HTTPUtils_FreeHeadField(&HeadField);
        }
        if (length > 0 && ConnTCP->sendBuffer(ConnTCP, text, length) == length &&
            ConnTCP->waitReadable(ConnTCP, usec)) {
            /* One look at what has arrived; the bytes stay queued. */
            int n = ConnTCP->peek(ConnTCP, text, TEXT_MAX - 1);
            if (n > 0) {
                text[n] = '\0';
                ok = rze_ws_check_reply(Alloctr, text, n, key) == 0;
            }
        }
    }
    explicit_bzero(text, sizeof text);
    if (!ok) {
        RZ_Socket_Free(&ConnTCP);
        return NULL;
    }
    return ConnTCP;
}
