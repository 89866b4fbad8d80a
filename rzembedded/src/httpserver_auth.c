/*
 * Authorisation of one request (RZ_HTTPServer_Authorize): the session's
 * access mode and users decide; a refusal prepares the challenge.
 *
 * The Authorization value is taken as received (the head's raw value):
 * percent-decoding would turn a "+" of Base64 credentials into a blank and
 * change a Digest "uri" that holds "%". A Digest answer must also name the
 * whole request target, query included, in its "uri" (RFC 2069's
 * digest-uri is the Request-URI): the response digest covers that uri, and
 * with a nonce that lasts the server's life a captured answer for
 * "/cgi-bin/status?action=read" would otherwise open "?action=reboot" too.
 */
#include <string.h>

#include "rz/http.h"
#include "rz/httpserver.h"
#include "rze_check.h"
#include "rze_httpserver.h"

enum { PARAM_MAX = 256 };

/* 1 when the Digest uri is the request target exactly: path, and "?" and
 * query when the target had one, as received. */
static int digest_uri_names_request(const char* authorization, HTTPHeadField* request) {
    char uri[PARAM_MAX];
    if (rze_digest_param(authorization, "uri", uri, sizeof uri) != 0 || request->absPath == NULL) {
        return 0;
    }
    size_t pathLength = strlen(request->absPath);
    if (strncmp(uri, request->absPath, pathLength) != 0) {
        return 0;
    }
    const char* query = RZ_HTTPUtils_GetRawQuery(request);
    const char* rest = uri + pathLength;
    if (query == NULL) {
        return rest[0] == '\0';
    }
    return rest[0] == '?' && strcmp(rest + 1, query) == 0;
}

/* 1 when the users accept the value for this request. */
static int challenge(HTTPSession* session, const char* authorization) {
    uint32_t access = session->access;
    if ((access == RZ_HTTP_ACCESS_BSC && strncmp(authorization, "Basic ", 6) != 0) ||
        (access == RZ_HTTP_ACCESS_DGST && strncmp(authorization, "Digest ", 7) != 0) ||
        (access != RZ_HTTP_ACCESS_BSC && access != RZ_HTTP_ACCESS_DGST)) {
        HTTPS_LOG_ERROR("Unsupported Authorized Method.");
        return 0;
    }
    HTTPHeadField* request = session->request;
    if ((access == RZ_HTTP_ACCESS_DGST && !digest_uri_names_request(authorization, request)) ||
        !session->users->verify(session->users, request->method, session->realm, session->nonce,
                                authorization)) {
        HTTPS_LOG_ERROR("Challenge Failed.");
        return 0;
    }
    return 1;
}

int RZ_HTTPServer_Authorize(HTTPSession* session) {
    RZE_EXPECT(RZ_NULL != session, 0);
    if (session->access == RZ_HTTP_ACCESS_NA) {
        HTTPS_LOG_INFO("No Authorized.");
        return 1;
    }
    if (session->users == NULL) {
        HTTPS_LOG_INFO("No Setup Authorized User.");
        return 1;
    }
    const char* authorization = NULL;
    if (session->request != NULL) {
        RZ_HTTPUtils_FindOption(session->request, "Authorization", NULL, &authorization);
    }
    if (authorization == NULL) {
        HTTPS_LOG_ERROR("No Authorization Option.");
    } else if (challenge(session, authorization)) {
        return 1;
    }
    if (rze_httpserver_answer(session, 401) == 0) {
        HTTPHeadField* head = session->response;
        if (session->access == RZ_HTTP_ACCESS_BSC) {
            head->addOption(head, 1, "WWW-Authenticate", "Basic realm=\"%s\"", session->realm);
            HTTPS_LOG_DEBUG("Ask Basic Authorization.");
        } else if (session->access == RZ_HTTP_ACCESS_DGST) {
            head->addOption(head, 1, "WWW-Authenticate",
                            "Digest realm=\"%s\", algorithm=\"%s\", nonce=\"%s\"", session->realm,
                            "MD5", session->nonce);
            HTTPS_LOG_DEBUG("Ask Digest Authorization.");
        } else {
            head->setResponse(head, 400, NULL);
        }
    }
    HTTPS_LOG_ERROR("User Authorized( Access = 0x%08x ) Failed.", session->access);
    return 0;
}
