/*
 * Exported JSON text forms: the node-owned text, the caller's buffer and
 * the script variable assignment, plus the in-place stripper.
 *
 * The script form goes into web pages, where a value from outside must
 * not change what the page runs. So it is written the safe way: every
 * write goes through a byte-buffer cursor bounded by the caller's buffer
 * (one byte kept for the NUL), strings are single-quoted with every byte
 * that could end the string, the line or a <script> element escaped, and
 * member names are bare only when they are identifiers.
 */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "rz/bufio.h"
#include "rzu_check.h"
#include "rzu_json_api.h"

const char* RZ_JSON_Stringify(RZ_JSON* node, int formatted) {
    if (node == NULL) {
        return NULL;
    }
    RZ_Alloc* a = node->allocator;
    a->freep(a, node->textCache);
    node->textCache = JSON_print(node, 0, formatted);
    return node->textCache;
}

/* Prints node into buffer (cut, terminated); the full length or -1. */
static int print_into(const JSON* node, int formatted, char* buffer, int size) {
    if (node == NULL || buffer == NULL || size <= 0) {
        return -1;
    }
    char* text = JSON_print(node, 0, formatted);
    if (text == NULL) {
        return -1;
    }
    size_t length = strlen(text);
    size_t n = length < (size_t)size - 1 ? length : (size_t)size - 1;
    memcpy(buffer, text, n);
    buffer[n] = '\0';
    node->allocator->freep(node->allocator, text);
    return length > INT32_MAX ? INT32_MAX : (int)length;
}

int RZ_JSON_StringifyV2(const RZ_JSON* node, int formatted, char* buffer, int size) {
    return print_into(node, formatted, buffer, size);
}

int RZ_JSON_ToText(const RZ_JSON* node, int formatted, char* buffer, int* size_r) {
    if (size_r == NULL) {
        return -1;
    }
    int length = print_into(node, formatted, buffer, *size_r);
    if (length < 0) {
        return -1;
    }
    *size_r = length;
    return 0;
}

int RZ_JSON_Vacuum(char* text) {
    if (text == NULL) {
        return -1;
    }
    JSON_minify(text);
    return 0;
}

/* ---- Script assignment ---- */

typedef struct ScriptWriter {
    RZ_BufIO io;
    int failed; /* a write did not fit, or the tree is too deep */
} ScriptWriter;

/* Room is checked here, so a text that does not fit ends the writing
 * without the writer's warn line for each refused write. */
static void put(ScriptWriter* w, const char* bytes, size_t n) {
    if (w->failed) {
        return;
    }
    if (n > (size_t)(w->io.mem_end - w->io.ptr)) {
        w->failed = 1;
        return;
    }
    RZ_BufIO_PutBytes(&w->io, bytes, (int)n);
}

static void put_text(ScriptWriter* w, const char* text) {
    put(w, text, strlen(text));
}

/* Takes back the last byte when it is c (the "," after the last item). */
static void take_back(ScriptWriter* w, char c) {
    if (!w->failed && w->io.ptr > w->io.mem && w->io.ptr[-1] == (unsigned char)c) {
        --w->io.ptr;
        --w->io.size;
    }
}

static int is_identifier(const char* text) {
    const unsigned char* p = (const unsigned char*)text;
    if (p == NULL ||
        !((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || *p == '_' || *p == '$')) {
        return 0;
    }
    for (++p; *p != '\0'; ++p) {
        if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
              *p == '_' || *p == '$')) {
            return 0;
        }
    }
    return 1;
}

/* text between single quotes, escaped for a script inside a web page. */
static void put_quoted(ScriptWriter* w, const char* text) {
    put(w, "'", 1);
    const unsigned char* p = (const unsigned char*)(text != NULL ? text : "");
    const unsigned char* run = p;
    for (; *p != '\0'; ++p) {
        char escape[8];
        const char* e = NULL;
        size_t skip = 1;
        switch (*p) {
            case '\\':
                e = "\\\\";
                break;
            case '\'':
                e = "\\'";
                break;
            case '\r':
                e = "\\r";
                break;
            case '\n':
                e = "\\n";
                break;
            case '<': /* no "</script>" or "<!--" inside a script element */
                e = "\\x3c";
                break;
            case 0xE2: /* U+2028 and U+2029 end a line in older script engines */
                if (p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
                    e = p[2] == 0xA8 ? "\\u2028" : "\\u2029";
                    skip = 3;
                }
                break;
            default:
                if (*p < 0x20) {
                    snprintf(escape, sizeof escape, "\\x%02x", *p);
                    e = escape;
                }
                break;
        }
        if (e != NULL) {
            put(w, (const char*)run, (size_t)(p - run));
            put_text(w, e);
            p += skip - 1;
            run = p + 1;
        }
    }
    put(w, (const char*)run, (size_t)(p - run));
    put(w, "'", 1);
}

/* The low 32 bits of the value truncated toward zero. fmod is exact, so
 * this holds for every finite double, also far outside the 64-bit range
 * where a conversion to an integer type would be undefined. */
static uint32_t low32(double value) {
    if (!isfinite(value)) {
        return 0;
    }
    double r = fmod(trunc(value), 4294967296.0);
    if (r < 0) {
        r += 4294967296.0;
    }
    return (uint32_t)r;
}

static void put_value(ScriptWriter* w, const JSON* node, int inObject, int nesting) {
    if (inObject) {
        if (is_identifier(node->key)) {
            put_text(w, node->key);
        } else {
            put_quoted(w, node->key);
        }
        put(w, ":", 1);
    }
    switch (RZ_JSON_TypeOf(node)) {
        case RZ_JSON_TYPE_BOOLEAN:
            put_text(w, node->type == JSON_True ? "true" : "false");
            break;
        case RZ_JSON_TYPE_NUMBER: {
            char number[16];
            snprintf(number, sizeof number, "%u", (unsigned)low32(node->numValue));
            put_text(w, number);
            break;
        }
        case RZ_JSON_TYPE_STRING:
            put_quoted(w, node->strValue);
            break;
        case RZ_JSON_TYPE_ARRAY:
        case RZ_JSON_TYPE_OBJECT: {
            int object = node->type == JSON_Object;
            if (++nesting > JSON_MAX_DEPTH) {
                w->failed = 1;
                return;
            }
            put(w, object ? "{" : "[", 1);
            for (const JSON* c = node->child; c != NULL && !w->failed; c = c->next) {
                put_value(w, c, object, nesting);
            }
            take_back(w, ',');
            put(w, object ? "}" : "]", 1);
            break;
        }
        default:
            put_text(w, "null");
            break;
    }
    put(w, ",", 1);
}

int RZ_JSON_ToJSVar(const RZ_JSON* node, const char* name, char* buffer, int size) {
    if (node == NULL || buffer == NULL || size <= 0) {
        return -1;
    }
    if (name == NULL || name[0] == '\0') {
        name = "obj";
    }
    buffer[0] = '\0';
    /* The name becomes script text itself, so only identifiers pass. */
    if (!is_identifier(name) || size < 2) {
        return -1;
    }
    ScriptWriter w = {.failed = 0};
    RZ_BufIO_Reset(buffer, size - 1, &w.io);
    put_text(&w, "var ");
    put_text(&w, name);
    put(&w, "=", 1);
    put_value(&w, node, 0, 0);
    take_back(&w, ',');
    put(&w, ";", 1);
    if (w.failed) {
        buffer[0] = '\0';
        return -1;
    }
    buffer[w.io.size] = '\0';
    return w.io.size;
}
