/*
 * Reading a received head: RZ_HTTPUtils_ExtractHeadField finds where a
 * complete head ends, RZ_HTTPUtils_ParseHeadField builds the head object.
 *
 * Every search is bounded by the caller's length as well as by the NUL,
 * and every line is copied into a bounded buffer before it is cut up, so
 * a hostile head costs time linear in its size and no memory beyond it.
 */
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "rz/http.h"
#include "rzu_check.h"
#include "rzu_http.h"
#include "rzu_http_head.h"

enum { PROTOCOL_BUFFER = 17, LINE_MAX_BYTES = 1024 };

static const char* find(const char* from, const char* end, const char* what) {
    size_t n = strlen(what);
    for (const char* p = from; p + n <= end; ++p) {
        if (memcmp(p, what, n) == 0) {
            return p;
        }
    }
    return NULL;
}

/* "NAME/major.minor" at p (up to end or a space): 0 with the name
 * upper-cased into protocol, else -1. */
static int read_version(const char* p, const char* end, char* protocol, unsigned* major,
                        unsigned* minor) {
    const char* slash = p;
    while (slash < end && *slash != '/' && *slash != ' ' && *slash != '\r') {
        ++slash;
    }
    if (slash >= end || *slash != '/') {
        return -1;
    }
    if (slash - p >= PROTOCOL_BUFFER) {
        rzu_log_line(RZ_LOG_ERROR, "HTTPUtils: Protocal Name Length Out of Size.");
        return -1;
    }
    unsigned values[2] = {0, 0};
    const char* q = slash + 1;
    for (int k = 0; k < 2; ++k) {
        const char* digits = q;
        while (q < end && *q >= '0' && *q <= '9') {
            if (values[k] < 100000000u) {
                values[k] = values[k] * 10 + (unsigned)(*q - '0');
            }
            ++q;
        }
        if (q == digits || (k == 0 && (q >= end || *q++ != '.'))) {
            return -1;
        }
    }
    memcpy(protocol, p, (size_t)(slash - p));
    protocol[slash - p] = '\0';
    rzu_http_upper(protocol);
    *major = values[0];
    *minor = values[1];
    return 0;
}

/* atoi() limited to [p, end): the text handed to the extractor need not be
 * terminated, and atoi() would skip a CR LF and read on past its end. A
 * value beyond int saturates at INT_MIN / INT_MAX: a wrapped one could turn
 * "4294967397" into an expected code such as 101. */
static int bounded_atoi(const char* p, const char* end) {
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) {
        ++p;
    }
    int negative = 0;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    long long value = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        if (value <= (long long)INT_MAX + 1) {
            value = value * 10 + (*p - '0');
        }
        ++p;
    }
    if (negative) {
        value = -value;
    }
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : (int)value;
}

int RZ_HTTPUtils_ExtractHeadField(const char* package, int* pack_size, char* protocol,
                                  unsigned* major, unsigned* minor) {
    RZ_EXPECT(RZ_NULL != package, -1);
    RZ_EXPECT(RZ_NULL != pack_size, -1);
    RZ_EXPECT(*pack_size > 0, -1);
    char name[PROTOCOL_BUFFER];
    unsigned maj = 0;
    unsigned min = 0;
    const char* end = package + strnlen(package, (size_t)*pack_size);
    const char* lineitm_2nd = memchr(package, ' ', (size_t)(end - package));
    RZ_EXPECT(RZ_NULL != lineitm_2nd, -1);
    while (lineitm_2nd < end && *lineitm_2nd == ' ') {
        ++lineitm_2nd;
    }
    const char* lineitm_3rd = find(lineitm_2nd, end, "\r\n");
    RZ_EXPECT(RZ_NULL != lineitm_3rd, -1);
    const char* last = lineitm_3rd;
    while (last > lineitm_2nd && last[-1] != ' ') {
        --last;
    }
    const char* versionAt = last;
    if (read_version(last, lineitm_3rd, name, &maj, &min) != 0) {
        /* A status line: the version comes first, a non-zero code second. */
        if (read_version(package, lineitm_3rd, name, &maj, &min) != 0 ||
            bounded_atoi(lineitm_2nd, end) == 0) {
            return -1;
        }
        versionAt = package;
    }
    const char* blank = find(versionAt, end, "\r\n\r\n");
    if (blank == NULL) {
        return -1; /* not complete yet */
    }
    if (protocol != NULL) {
        memcpy(protocol, name, strlen(name) + 1);
    }
    if (major != NULL) {
        *major = maj;
    }
    if (minor != NULL) {
        *minor = min;
    }
    *pack_size = (int)(blank + 4 - package);
    return 0;
}

static void trim(char** text) {
    char* s = *text;
    while (*s == ' ' || *s == '\t') {
        ++s;
    }
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) {
        s[--n] = '\0';
    }
    *text = s;
}

/* Adds the option lines between the first line and the empty line. */
static void read_options(HTTPHeadField* HeadFiled, const char* line, const char* end) {
    while (line < end) {
        const char* eol = find(line, end, "\r\n");
        if (eol == NULL) {
            eol = end;
        }
        size_t length = (size_t)(eol - line);
        if (length == 0) {
            break; /* the empty line */
        }
        const char* colon = memchr(line, ':', length);
        if (length < LINE_MAX_BYTES && colon != NULL) {
            char copy[LINE_MAX_BYTES];
            memcpy(copy, line, length);
            copy[length] = '\0';
            copy[colon - line] = '\0';
            char* option_key = copy;
            char* raw = copy + (colon - line) + 1;
            trim(&raw);
            char option_value[LINE_MAX_BYTES];
            int decodedLength = (int)sizeof option_value;
            if (RZ_HTTPUtils_DecodeURI(raw, option_value, &decodedLength) != 0) {
                memcpy(option_value, raw, strlen(raw) + 1);
            }
            if (rzu_http_head_add_option(HeadFiled, (0), option_key, option_value, raw) != 0) {
                rzu_expect_failed(__func__, __LINE__,
                                  "0 == HeadFiled->addOption(HeadFiled, (0), option_key, "
                                  "option_value)");
            }
        }
        line = eol + 2;
    }
}

/* A byte that may appear in a field name (RFC 7230 token). */
static int is_token_char(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return 1;
    }
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        return 1;
    }
    return c != '\0' && strchr("!#$%&'*+-.^_`|~", c) != NULL;
}

/* The answer one field line deserves: 0, 400 or 431. */
static int check_field_line(const char* line, size_t length) {
    if (length >= LINE_MAX_BYTES) {
        return 431;
    }
    const char* colon = memchr(line, ':', length);
    if (colon == NULL || colon == line) {
        return 400; /* no name, or a folded continuation line */
    }
    for (const char* p = line; p < colon; ++p) {
        if (!is_token_char((unsigned char)*p)) {
            return 400; /* white space before the colon among them */
        }
    }
    return 0;
}

int RZ_HTTPUtils_CheckHeadLines(const char* package, int len) {
    RZ_EXPECT(RZ_NULL != package, 400);
    RZ_EXPECT(len > 0, 400);
    const char* end = package + len;
    /* Every line break must be CR LF: a bare LF or CR would end a line for
     * some readers and not for others. */
    for (const char* p = package; p < end; ++p) {
        if ((*p == '\r' && (p + 1 >= end || p[1] != '\n')) ||
            (*p == '\n' && (p == package || p[-1] != '\r'))) {
            return 400;
        }
    }
    const char* line = find(package, end, "\r\n");
    if (line == NULL) {
        return 400;
    }
    line += 2;
    int worst = 0;
    while (line < end) {
        const char* eol = find(line, end, "\r\n");
        if (eol == NULL) {
            eol = end;
        }
        if (eol == line) {
            break; /* the empty line */
        }
        int answer = check_field_line(line, (size_t)(eol - line));
        if (answer == 431) {
            return 431;
        }
        if (worst == 0) {
            worst = answer;
        }
        line = eol + 2;
    }
    return worst;
}

HTTPHeadField* RZ_HTTPUtils_ParseHeadField(RZ_Alloc* Alloctr, const char* protocol,
                                           const char* package, int* len) {
    RZ_EXPECT(RZ_NULL != package, NULL);
    RZ_EXPECT(RZ_NULL != len, NULL);
    RZ_EXPECT(*len > 0, NULL);
    char package_protocal[PROTOCOL_BUFFER];
    unsigned ver_maj = 0;
    unsigned ver_min = 0;
    RZ_EXPECT(
        0 == RZ_HTTPUtils_ExtractHeadField(package, len, package_protocal, &ver_maj, &ver_min),
        NULL);
    if (protocol != NULL && strcasecmp(protocol, package_protocal) != 0) {
        rzu_log_line(
            RZ_LOG_WARN,
            "HTTPUtils: Parse Indicated Protocal( Name = \"%s\" Package = \"%s\" ) Failed.",
            protocol, package_protocal);
    }
    const char* end = package + *len;
    const char* eol = find(package, end, "\r\n");
    size_t lineLength = (size_t)(eol - package);
    RZ_EXPECT(RZ_NULL != Alloctr, NULL);
    char* first = Alloctr->strndup(Alloctr, package, lineLength);
    if (first == NULL) {
        return NULL;
    }
    const char* sym[3] = {NULL, NULL, NULL};
    char* space = strchr(first, ' ');
    if (space != NULL) {
        *space = '\0';
        sym[0] = first;
        char* rest = space + 1;
        while (*rest == ' ') {
            ++rest;
        }
        char* lastSpace = strrchr(rest, ' ');
        if (lastSpace != NULL) {
            *lastSpace = '\0';
            sym[1] = rest;
            sym[2] = lastSpace + 1;
        }
    }
    if (!(RZ_NULL != sym[0] && RZ_NULL != sym[1] && RZ_NULL != sym[2])) {
        rzu_expect_failed(__func__, __LINE__,
                          "(((void *)0)) != sym[0] && (((void *)0)) != sym[1] && (((void *)0)) != "
                          "sym[2]");
        Alloctr->freep(Alloctr, first);
        return NULL;
    }
    HTTPHeadField* HeadFiled = RZ_HTTPUtils_CreateHeadField(Alloctr, package_protocal, 0, 0);
    if (HeadFiled == NULL) {
        rzu_expect_failed(__func__, __LINE__, "(((void *)0)) != HeadFiled");
        Alloctr->freep(Alloctr, first);
        return NULL;
    }
    size_t nameLength = strlen(package_protocal);
    int ok = 1;
    if (strncasecmp(sym[2], package_protocal, nameLength) == 0) {
        char* uri = (char*)sym[1];
        char* query = strchr(uri, '?');
        if (query != NULL) {
            *query++ = '\0';
        }
        const char* method = sym[0];
        HeadFiled->setProtocol(HeadFiled, package_protocal, ver_maj, ver_min);
        if (0 != HeadFiled->setRequest(HeadFiled, method, uri, query)) {
            rzu_expect_failed(__func__, __LINE__,
                              "0 == HeadFiled->setRequest(HeadFiled, method, uri, query)");
            ok = 0;
        }
    } else if (strncasecmp(sym[0], package_protocal, nameLength) == 0) {
        HeadFiled->setProtocol(HeadFiled, package_protocal, ver_maj, ver_min);
        const int code = bounded_atoi(sym[1], sym[1] + strlen(sym[1]));
        if (0 != HeadFiled->setResponse(HeadFiled, code, sym[2])) {
            rzu_expect_failed(__func__, __LINE__,
                              "0 == HeadFiled->setResponse(HeadFiled, atoi(sym[1]), sym[2])");
            ok = 0;
        } else {
            HeadFiled->removeOption(HeadFiled, 1, "Server");
        }
    } else {
        rzu_log_line(RZ_LOG_ERROR, "HTTP Utils: Protocol( Name = \"%s\" ) NOT Recognized",
                     package_protocal);
        ok = 0;
    }
    Alloctr->freep(Alloctr, first);
    if (!ok) {
        RZ_HTTPUtils_FreeHeadField(&HeadFiled);
        return NULL;
    }
    read_options(HeadFiled, eol + 2, end);
    return HeadFiled;
}
