/*
 * Stateless HTTP helpers: MIME types, reason phrases, percent-encoding,
 * path normalising, URL and query splitting.
 */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "rz/http.h"
#include "rzu_check.h"
#include "rzu_hex.h"
#include "rzu_http.h"

/* Converts between HTTP text and its parts, with results written to buffers and structs the caller
   owns or returned as constant strings. RZ_HTTPUtils_ParseURL takes the longest path: it cuts up a
   private copy of the URL, sends the path through RZ_HTTPUtils_StripURI and fills gaps from the
   default port table. RZ_HTTPUtils_ParseQuery leaves the work to rzu_http_split_query, which
   passes keys and values through RZ_HTTPUtils_DecodeURI only when told to. */
typedef struct MimeRow {
    const char* ext;
    const char* type;
} MimeRow;

#include "mime_table.inc"

static const char kOctetStream[] = "application/octet-stream";

/* Changes ASCII letters in place, whatever the locale, and returns the same pointer.
   RZ_HTTPUtils_ParseURL depends on it so that an exact strcmp can match the port table. */
char* rzu_http_upper(char* text) {
    for (char* p = text; *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') {
            *p = (char)(*p - 'a' + 'A');
        }
    }
    return text;
}

/* Looks up what follows the last dot, so "a.tar.gz" is judged by "gz". The dot is searched in the
   whole string: "dir.d/file" yields "d/file", which falls back to the default type unless the
   table lists it. The result is constant storage and must not be freed. */
const char* RZ_HTTPUtils_FileMIME(const char* file_name) {
    RZ_EXPECT(RZ_NULL != file_name, kOctetStream);
    const char* dot = strrchr(file_name, '.');
    if (dot == NULL) {
        return kOctetStream;
    }
    const char* ext = dot + 1;
    size_t n = strlen(ext);
    for (size_t i = 0; i < sizeof kMimeTable / sizeof kMimeTable[0]; ++i) {
        if (strlen(kMimeTable[i].ext) == n && strcasecmp(kMimeTable[i].ext, ext) == 0) {
            return kMimeTable[i].type;
        }
    }
    return kOctetStream;
}

/* Never returns NULL: a code outside the list, such as 306 or 431, gives "Unknown". */
const char* RZ_HTTPUtils_ReasonPhrase(int code) {
    switch (code) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non-Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 307:
            return "Temporary Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Time-out";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Request Entity Too Large";
        case 414:
            return "Request-URI Too Large";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Requested range not satisfiable";
        case 417:
            return "Expectation Failed";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Time-out";
        case 505:
            return "HTTP Version not supported";
        default:
            return "Unknown";
    }
}

static int is_alnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

/* Meant for a single key or value, not a whole URI, because separators are escaped too: "a b/"
   becomes "a+b%2f". On entry *enc_len is the capacity, on success the length without the NUL.
   Three bytes per input byte plus one is enough for any input. */
int RZ_HTTPUtils_EncodeURI(const char* uri, char* enc, int* enc_len) {
    RZ_EXPECT(RZ_NULL != uri, -1);
    RZ_EXPECT(RZ_NULL != enc, -1);
    RZ_EXPECT(RZ_NULL != enc_len, -1);
    int uri_len = (int)strnlen(uri, 0x3FFFFFFF);
    RZ_EXPECT(*enc_len > RZU_ROUND_UP(uri_len, 4), -1);
    static const char hex[] = "0123456789abcdef";
    int capacity = *enc_len;
    int w = 0;
    /* Reading bytes as unsigned keeps the table index below within 0 to 15 for values of 0x80 and
       up. */
    for (const unsigned char* p = (const unsigned char*)uri; *p != 0; ++p) {
        int need = is_alnum(*p) || *p == ' ' ? 1 : 3;
        /* The check at the top does not allow for threefold growth, so each byte is measured here,
           with one place kept for the NUL. With capacity 4, "/" just fits: 0 + 3 + 1 = 4. */
        if (w + need + 1 > capacity) {
            /* Reported, not cut silently: a cut query would reach the
             * peer as a different request. */
            enc[w] = '\0';
            return -1;
        }
        if (is_alnum(*p)) {
            enc[w++] = (char)*p;
        } else if (*p == ' ') {
            enc[w++] = '+';
        } else {
            enc[w++] = '%';
            enc[w++] = hex[*p >> 4];
            enc[w++] = hex[*p & 0x0F];
        }
    }
    enc[w] = '\0';
    *enc_len = w;
    return 0;
}

/* The output never gets ahead of the input, which lets callers pass the same buffer for both.
   *uri_len must exceed the encoded length on entry and holds the decoded length afterwards. That
   length can differ from strlen, since "%00" decodes to a NUL byte. */
int RZ_HTTPUtils_DecodeURI(const char* enc, char* uri, int* uri_len) {
    RZ_EXPECT(RZ_NULL != enc, -1);
    RZ_EXPECT(RZ_NULL != uri, -1);
    RZ_EXPECT(RZ_NULL != uri_len, -1);
    int enc_len = (int)strnlen(enc, 0x3FFFFFFF);
    RZ_EXPECT(*uri_len > enc_len, -1);
    int w = 0;
    for (int r = 0; r < enc_len;) {
        char c = enc[r];
        if (c == '+') {
            uri[w++] = ' ';
            ++r;
        } else if (c == '%') {
            /* An escape cut off by the end of the text counts as invalid and nothing past the end
               is read. "%41" gives 4 << 4 | 1 = 65, "A", while "100%" becomes "100". */
            int hi = r + 1 < enc_len ? rzu_hex_value(enc[r + 1]) : -1;
            int lo = r + 2 < enc_len ? rzu_hex_value(enc[r + 2]) : -1;
            if (hi >= 0 && lo >= 0) {
                uri[w++] = (char)(hi << 4 | lo);
                r += 3;
            } else {
                ++r; /* the "%" is dropped, what follows stays */
            }
        } else {
            uri[w++] = c;
            ++r;
        }
    }
    uri[w] = '\0';
    *uri_len = w;
    return 0;
}

/* Skips leading spaces, collapses runs of the same slash and drops trailing spaces and slashes:
   "/a//b/" becomes "/a/b", and "/" becomes empty. Returns the resulting length. Text beyond
   stacklen - 1 bytes is cut without an error, so the caller must size the buffer. */
int RZ_HTTPUtils_StripURI(const char* uri, char* stack, int stacklen) {
    RZ_EXPECT(RZ_NULL != uri, -1);
    RZ_EXPECT(RZ_NULL != stack, -1);
    RZ_EXPECT(stacklen > 0, -1);
    /* This return leaves stack unwritten, so a caller must not read it after passing an empty uri. */
    if (uri[0] == '\0') {
        return 0;
    }
    while (*uri == ' ') {
        ++uri;
    }
    int w = 0;
    for (const char* p = uri; *p != '\0' && w < stacklen - 1; ++p) {
        if ((*p == '/' || *p == '\\') && w > 0 && stack[w - 1] == *p) {
            continue;
        }
        stack[w++] = *p;
    }
    while (w > 0 && (stack[w - 1] == ' ' || stack[w - 1] == '/' || stack[w - 1] == '\\')) {
        --w;
    }
    stack[w] = '\0';
    return w;
}

/* Names must be upper case, because they are compared exactly with the upper-cased scheme. */
static const struct {
    const char* protocol;
    uint16_t port;
} kDefaultPorts[] = {{"HTTP", 80},   {"RTSP", 554},  {"RTMP", 1935},
                     {"HTTPS", 443}, {"RTMPS", 443}, {"SSH", 22}};

int RZ_HTTPUtils_ParseURL(const char* url, ParsedURL* parsed) {
    size_t url_len;
    RZ_EXPECT(RZ_NULL != url, -1);
    RZ_EXPECT(RZ_NULL != parsed, -1);
    /* Strictly below 4096, so that the text and its NUL fit into work. */
    RZ_EXPECT((url_len = strlen(url)) < 1024 * 4, -1);
    /* Must come before the allocator is created, since the area it is given lies inside parsed. */
    memset(parsed, 0, sizeof *parsed);
    char work[1024 * 4];
    memcpy(work, url, url_len + 1);
    RZ_Alloc* Alloctr = RZ_Alloc_Create(parsed->area, (int)sizeof parsed->area);
    RZ_EXPECT(RZ_NULL != Alloctr, -1);

    /* The query is cut off first, so a "://" inside it cannot be taken for the scheme separator. */
    char* question = strchr(work, '?');
    if (question != NULL) {
        *question = '\0';
        if (question[1] != '\0' &&
            (parsed->query = Alloctr->strdup(Alloctr, question + 1)) == NULL) {
            return -1;
        }
    }
    char* scheme = strstr(work, "://");
    if (scheme == NULL) {
        return -1;
    }
    if (scheme > work) {
        parsed->protocol = Alloctr->strndup(Alloctr, work, (size_t)(scheme - work));
        if (parsed->protocol == NULL) {
            return -1;
        }
        rzu_http_upper(parsed->protocol);
    }
    char* rest = scheme + 3;
    char* slash = strchr(rest, '/');
    if (slash != NULL) {
        /* As large as the URL itself: a path cut to a smaller buffer would
         * name another resource on the peer. */
        char path[sizeof work];
        *slash = '/';
        /* The slash has to be present here to lead the path. It is then replaced by a NUL so that
           rest ends after the host and port. */
        int n = RZ_HTTPUtils_StripURI(slash, path, (int)sizeof path);
        *slash = '\0';
        if (n > 0 && (parsed->absPath = Alloctr->strdup(Alloctr, path)) == NULL) {
            return -1;
        }
    }
    parsed->host = Alloctr->strdup(Alloctr, rest);
    if (parsed->host == NULL) {
        return -1;
    }
    /* The port is split from the host in place. "host:" counts as having no port and gets the
       scheme's default. */
    char* colon = strrchr(parsed->host, ':');
    int hasPort = 0;
    if (colon != NULL) {
        *colon = '\0';
        if (colon[1] != '\0') {
            unsigned value = 0;
            for (const char* p = colon + 1; *p >= '0' && *p <= '9'; ++p) {
                value =
                    (value * 10 + (unsigned)(*p - '0')) & 0xFFFFu; /* wraps like a 16-bit store */
            }
            parsed->port = (uint16_t)value;
            hasPort = 1;
        }
    }
    /* An unlisted or absent scheme leaves the port at the 0 set by memset. */
    for (size_t i = 0;
         !hasPort && parsed->protocol != NULL && i < sizeof kDefaultPorts / sizeof kDefaultPorts[0];
         ++i) {
        if (strcmp(parsed->protocol, kDefaultPorts[i].protocol) == 0) {
            parsed->port = kDefaultPorts[i].port;
        }
    }
    if (parsed->host[0] == '\0') {
        return -1;
    }
    /* Covers both a URL without a path and one whose path was stripped to nothing. */
    if (parsed->absPath == NULL && (parsed->absPath = Alloctr->strdup(Alloctr, "/")) == NULL) {
        return -1;
    }
    return 0;
}

/* A NULL query gives an empty list, while NULL is returned when no list could be made. Values stay
   percent-encoded, as decode is 0. */
RZ_StrList* RZ_HTTPUtils_ParseQuery(RZ_Alloc* Alloctr, const char* query) {
    RZ_EXPECT(RZ_NULL != Alloctr, NULL);
    RZ_StrList* list = RZ_StrList_Create(Alloctr);
    if (list == NULL || query == NULL) {
        return list;
    }
    rzu_http_split_query(list, query, RZU_QUERY_SPLIT_MAX, 0);
    return list;
}

void rzu_http_split_query(RZ_StrList* list, const char* text, size_t limit, int decode) {
    char work[RZU_QUERY_SPLIT_MAX + 1];
    size_t most = limit < RZU_QUERY_SPLIT_MAX ? limit : RZU_QUERY_SPLIT_MAX;
    size_t n = strnlen(text, most);
    /* With limit 5, "a=1&b=22" stops inside the second pair, and n moves back to 4, leaving
       "a=1&". A cut that falls right before "&" or the NUL loses nothing. A single pair longer
       than the limit leaves no entries at all. */
    if (n == most && text[n] != '\0' && text[n] != '&') {
        /* The text goes on past what is read, inside a pair: that pair is
         * left out with the rest, since a value cut short would reach the
         * handler as if it were the one sent. */
        while (n > 0 && text[n - 1] != '&') {
            --n;
        }
    }
    memcpy(work, text, n);
    work[n] = '\0';
    char* state = NULL;
    /* Splitting comes before decoding, so an encoded "%26" remains part of its value. Empty parts,
       as in "a=1&&b=2", are skipped by strtok_r. */
    for (char* part = strtok_r(work, "&", &state); part != NULL;
         part = strtok_r(NULL, "&", &state)) {
        /* Only the first "=" separates: "a=b=c" gives key "a" and value "b=c". */
        char* eq = strchr(part, '=');
        char* value = part + strlen(part); /* the empty text without "=" */
        if (eq != NULL) {
            *eq = '\0';
            value = eq + 1;
        }
        if (decode) {
            /* Decoding never lengthens a text, so it may work in place. */
            int keyLength = (int)strlen(part) + 1;
            int valueLength = (int)strlen(value) + 1;
            RZ_HTTPUtils_DecodeURI(part, part, &keyLength);
            RZ_HTTPUtils_DecodeURI(value, value, &valueLength);
        }
        /* The length passed includes the terminating NUL and is taken after any decoding, which
           may have shortened the value. */
        list->insert(list, 0, part, value, (unsigned)strlen(value) + 1);
    }
}
