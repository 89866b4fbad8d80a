/*
 * HTTP utilities and the HTTP head object, the base of the RZ family's
 * websocket client and HTTP server.
 *
 * Stateless functions (any thread): the MIME type of a file name, the
 * reason phrase of a status code, percent-encoding and decoding, path
 * normalising, URL and query splitting. HTTPHeadField is one message head
 * (request or response of any "NAME/major.minor" protocol) on an
 * allocator, used by one thread at a time (threadsafe answers 0).
 *
 * Results are 0 or -1 (null for constructors); refused arguments log one
 * warn-level line. Hostile input never writes past a buffer: every text
 * is bounded by the sizes given here.
 */
#ifndef RZ_HTTP_H
#define RZ_HTTP_H

#include "rz/alloc.h"
#include "rz/strlist.h"

RZ_BEGIN_DECLS

/* Type of the extension after the last dot (case ignored); never null:
 * "application/octet-stream" when unknown. A constant text. */
RZ_API const char* RZ_HTTPUtils_FileMIME(const char* file_name);
/* The RFC 2616 phrase of a status code, else "Unknown". */
RZ_API const char* RZ_HTTPUtils_ReasonPhrase(int code);

/* Letters and digits stay, a space becomes "+", any other byte "%xx".
 * *enc_len: capacity on entry (must exceed strlen(uri) rounded up to a
 * multiple of 4), text length on success; -1 when the encoded text and
 * its NUL do not fit (the output is then cut but terminated). */
RZ_API int RZ_HTTPUtils_EncodeURI(const char* uri, char* enc, int* enc_len);
/* "+" becomes a space, "%xx" its byte; a "%" without two hex digits is
 * dropped. *uri_len: capacity (must exceed strlen(enc)), then length. uri
 * may be enc itself. */
RZ_API int RZ_HTTPUtils_DecodeURI(const char* enc, char* uri, int* uri_len);
/* Skips leading spaces, collapses runs of "/" and of "\", keeps at most
 * stacklen - 1 characters, drops trailing spaces, "/" and "\"; returns
 * the length (0 for an empty path, output untouched) or -1. */
RZ_API int RZ_HTTPUtils_StripURI(const char* uri, char* stack, int stacklen);

/* A URL split into its parts. The texts live in the record's own area:
 * the record must not be copied or moved while they are used. */
typedef struct ParsedURL {
    char* protocol; /* upper case, null when the URL has none before "://" */
    char* host;
    uint16_t port;            /* given, else the protocol's default, else 0 */
    char* absPath;            /* normalised, "/" when none */
    char* query;              /* without "?", null when none */
    unsigned char area[5120]; /* the arena that holds the texts */
} ParsedURL;

/* 0, or -1 (no "://", empty host, 4096 characters or more). */
RZ_API int RZ_HTTPUtils_ParseURL(const char* url, ParsedURL* parsed);
/* key=value pairs split at "&" (values not decoded, stored with their
 * NUL), on a new list of the allocator; null for a null allocator. The
 * first 2048 characters are read; a pair that runs on past them is left
 * out, never cut. */
RZ_API RZ_StrList* RZ_HTTPUtils_ParseQuery(RZ_Alloc* Alloctr, const char* query);

typedef struct HTTPHeadField HTTPHeadField;
struct HTTPHeadField {
    RZ_OBJECT_HEADER(HTTPHeadField); /* typeName "HTTPHeadField"; dump prints a table */
    /* Read-only copies of the state. */
    int32_t isRequest;
    const char* protocol;
    uint32_t versionMajor;
    uint32_t versionMinor;
    const char* method;      /* requests: upper case */
    const char* absPath;     /* requests */
    const char* queryString; /* requests: decoded whole, for display; pairs via getQuery */
    int32_t statusCode;      /* responses */
    const char* reasonPhrase;
    int (*setProtocol)(HTTPHeadField* self, const char* protocol, unsigned major, unsigned minor);
    int (*setRequest)(HTTPHeadField* self, const char* method, const char* uri, const char* query);
    int (*setResponse)(HTTPHeadField* self, int code, const char* reason);
    int (*addQuery)(HTTPHeadField* self, const char* key, const char* fmt, ...) RZ_PRINTF(3, 4);
    int (*removeQuery)(HTTPHeadField* self, const char* key);
    int (*countQuery)(HTTPHeadField* self);
    int (*indexOfQuery)(HTTPHeadField* self, int position, const char** key, const char** value);
    const char* (*getQuery)(HTTPHeadField* self, const char* key, const char* def);
    int (*hasQuery)(HTTPHeadField* self, const char* key);
    int (*addOption)(HTTPHeadField* self, int overwrite, const char* opt, const char* fmt, ...)
        RZ_PRINTF(4, 5);
    int (*removeOption)(HTTPHeadField* self, int all, const char* opt);
    int (*countOption)(HTTPHeadField* self);
    int (*indexOfOption)(HTTPHeadField* self, int position, const char** opt, const char** value);
    /* The value as received, percent-decoded for a parsed head. */
    const char* (*getOption)(HTTPHeadField* self, const char* opt, const char* def);
    int (*hasOption)(HTTPHeadField* self, const char* opt);
    /* *text_len: capacity on entry, text length on success. -1 when the
     * whole head with its empty line does not fit, or when a method, path
     * or protocol holds a space or control byte, or a reason, option name
     * or value holds CR or LF (a line could be injected). */
    int (*toText)(HTTPHeadField* self, char* text, int* text_len);
};

/* A response head (200 OK, option "Server: nginx"); null for a null
 * allocator. A null protocol means "HTTP". */
RZ_API HTTPHeadField* RZ_HTTPUtils_CreateHeadField(RZ_Alloc* Alloctr, const char* protocol,
                                                   unsigned major, unsigned minor);
RZ_API int RZ_HTTPUtils_FreeHeadField(HTTPHeadField** HTTPHeadField_r);
/* 0 when package starts with a complete head: *pack_size becomes the
 * head's length with its empty line; protocol (17 bytes) receives the
 * protocol name upper-cased. -1 otherwise (silently when only the empty
 * line is missing). */
RZ_API int RZ_HTTPUtils_ExtractHeadField(const char* package, int* pack_size, char* protocol,
                                         unsigned* major, unsigned* minor);
/* A new head from package, *len becoming the head's length; null when the
 * head is incomplete or not understood. Option values are percent-decoded
 * (RZ_HTTPUtils_GetRawOption gives them as received). */
RZ_API HTTPHeadField* RZ_HTTPUtils_ParseHeadField(RZ_Alloc* Alloctr, const char* protocol,
                                                  const char* package, int* len);

/* For the RZ family's own libraries: an option's value exactly as it was
 * received (not percent-decoded), for Base64 and Digest values, whose "+"
 * the decoding would turn into a space. For options added by addOption
 * it equals the formatted value. def when the head has no such option. */
RZ_API const char* RZ_HTTPUtils_GetRawOption(HTTPHeadField* head, const char* opt, const char* def);

/* For the RZ family's own libraries: options found by name without regard
 * to ASCII case, as HTTP compares field names. The number of options with
 * that name (0 when none); value and raw, when not null, receive the first
 * one's value and its value as received. */
RZ_API int RZ_HTTPUtils_FindOption(HTTPHeadField* head, const char* opt, const char** value,
                                   const char** raw);

/* The query of a request as received (or as given to setRequest), not
 * decoded: with the path it is the request target that a Digest "uri"
 * names. Null for a request without "?" and for a response. */
RZ_API const char* RZ_HTTPUtils_GetRawQuery(HTTPHeadField* head);

/* Checks the lines of a complete head of len bytes (its empty line
 * included), as a server must before acting on it: 0 when well formed;
 * 431 when a field line is 1024 bytes or longer (the parser would skip
 * it); 400 for a CR or LF that is not part of CR LF, a field line without
 * a name and a colon, a name holding a byte that is no token character
 * (white space before the colon among them), or a folded line. */
RZ_API int RZ_HTTPUtils_CheckHeadLines(const char* package, int len);

RZ_END_DECLS

#endif
