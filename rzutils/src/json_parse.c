/*
 * The JSON text parser: lenient by design, bounded in depth.
 *
 * Each node is taken from the allocator as it is met, so on an arena a
 * tree lies in one descending run of blocks. Recursion follows the nesting
 * of arrays and objects and stops at JSON_MAX_DEPTH, so no text can
 * exhaust the stack. A string's extent (up to the first unescaped quote or
 * the end of the text) is fixed by the counting pass, and the copying pass
 * never reads past it, so the copy always fits the block counted for it.
 * Number accumulators never overflow: digits beyond the largest finite
 * mantissa only scale it, an exponent is clamped far beyond any that
 * changes a double, and a power of ten outside the double range is
 * applied in two halves. So a long digit run or a large exponent gives
 * the value it stands for (or 0 or infinity when that is out of range),
 * never NaN.
 */
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "rzu_check.h"
#include "rzu_hex.h"
#include "rzu_json.h"

static _Thread_local const char* t_errorPos;

const char* JSON_getErrorPos(void) {
    return t_errorPos;
}

static const char* fail_at(const char* p) {
    t_errorPos = p;
    return NULL;
}

static const char* skip(const char* p) {
    while (p != NULL && *p != '\0' && (unsigned char)*p <= 32) {
        ++p;
    }
    return p;
}

static int is_digit(char c) {
    return c >= '0' && c <= '9';
}

/* Exact powers of ten: the same values pow() gives, without its cost. */
static const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

static double power_of_ten(double exponent) {
    if (exponent >= 0 && exponent <= 22 && exponent == floor(exponent)) {
        return kPow10[(int)exponent];
    }
    return pow(10.0, exponent);
}

/* Far beyond any exponent that changes a double; keeps the accumulator
 * from overflowing. */
#define EXPONENT_CLAMP 1000000000000000LL

/* Appends a digit to the mantissa; 0 (mantissa unchanged) when it would
 * no longer be finite, since an infinite mantissa times the vanishing
 * power of ten of a long fraction is NaN. */
static int push_digit(double* mantissa, char digit) {
    double next = *mantissa * 10.0 + (digit - '0');
    if (isinf(next)) {
        return 0;
    }
    *mantissa = next;
    return 1;
}

/* mantissa * 10^exponent. Inside the range of a double the power is one
 * factor, as it always was; outside it (10^-400 is 0, 10^400 infinite)
 * it is applied in two halves, so 1e300 * 10^-400 gives 1e-100 and not 0. */
static double scale_by_power_of_ten(double mantissa, double exponent) {
    if (exponent >= -307 && exponent <= 308) {
        return mantissa * power_of_ten(exponent);
    }
    double half = trunc(exponent / 2);
    return mantissa * power_of_ten(half) * power_of_ten(exponent - half);
}

static const char* parse_number(JSON* item, const char* p) {
    double sign = 1, mantissa = 0, scale = 0;
    long long exponent = 0;
    int exponentSign = 1;
    if (*p == '-') {
        sign = -1;
        ++p;
    }
    if (*p == '0') {
        ++p;
    }
    if (*p >= '1' && *p <= '9') {
        do {
            if (!push_digit(&mantissa, *p++)) {
                scale += 1; /* a dropped integer digit still counts ten */
            }
        } while (is_digit(*p));
    }
    if (*p == '.' && is_digit(p[1])) {
        ++p;
        do {
            if (push_digit(&mantissa, *p++)) {
                scale -= 1;
            }
        } while (is_digit(*p));
    }
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+') {
            ++p;
        } else if (*p == '-') {
            exponentSign = -1;
            ++p;
        }
        while (is_digit(*p)) {
            if (exponent < EXPONENT_CLAMP) {
                exponent = exponent * 10 + (*p - '0');
            }
            ++p;
        }
    }
    /* Zero stays zero under any exponent: 0 times an infinite power of
     * ten would be NaN. */
    double power = scale + (double)(exponentSign * exponent);
    double value = mantissa == 0 ? sign * 0.0 : sign * scale_by_power_of_ten(mantissa, power);
    item->numValue = value;
    item->intValue = JSON_truncate(value);
    item->type = JSON_Number;
    return p;
}

/* The four hex digits at p (before end); 0 when any is missing or not hex.
 * *used gets the number of characters read (up to 4). */
static unsigned hex4(const char* p, const char* end, size_t* used) {
    size_t available = (size_t)(end - p);
    *used = available < 4 ? available : 4;
    if (available < 4) {
        return 0;
    }
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        int h = rzu_hex_value(p[i]);
        if (h < 0) {
            return 0;
        }
        value = value << 4 | (unsigned)h;
    }
    return value;
}

static char* put_utf8(char* out, unsigned cp) {
    if (cp < 0x80) {
        *out++ = (char)cp;
    } else if (cp < 0x800) {
        *out++ = (char)(0xC0 | (cp >> 6));
        *out++ = (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = (char)(0xE0 | (cp >> 12));
        *out++ = (char)(0x80 | ((cp >> 6) & 0x3F));
        *out++ = (char)(0x80 | (cp & 0x3F));
    } else {
        *out++ = (char)(0xF0 | (cp >> 18));
        *out++ = (char)(0x80 | ((cp >> 12) & 0x3F));
        *out++ = (char)(0x80 | ((cp >> 6) & 0x3F));
        *out++ = (char)(0x80 | (cp & 0x3F));
    }
    return out;
}

/* A \u escape; p is at the "u". Returns the last character read. */
static const char* unicode_escape(const char* p, const char* end, char** out) {
    size_t used;
    unsigned cp = hex4(p + 1, end, &used);
    p += used;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        /* A high surrogate needs "\u" and a low surrogate right after it. */
        if (end - p > 2 && p[1] == '\\' && p[2] == 'u') {
            unsigned low = hex4(p + 3, end, &used);
            p += 2 + used;
            cp = (low >= 0xDC00 && low <= 0xDFFF) ? 0x10000 + (((cp & 0x3FF) << 10) | (low & 0x3FF))
                                                  : 0;
        } else {
            cp = 0;
        }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
        cp = 0;
    }
    if (cp != 0) {
        *out = put_utf8(*out, cp);
    }
    return p;
}

static const char* parse_string(JSON* item, const char* p) {
    if (*p != '"') {
        return fail_at(p);
    }
    const char* start = p + 1;
    const char* end = start;
    size_t length = 0;
    while (*end != '\0' && *end != '"') {
        if (*end == '\\' && end[1] != '\0') {
            ++end;
        }
        ++end;
        ++length;
    }
    RZ_Alloc* a = item->allocator;
    char* text = (char*)a->alloc(a, length + 1);
    if (text == NULL) {
        JSON_outOfMemory();
        return fail_at(p);
    }
    char* out = text;
    for (const char* q = start; q < end; ++q) {
        if (*q != '\\') {
            *out++ = *q;
            continue;
        }
        if (++q >= end) {
            break; /* a backslash as the last byte of the text */
        }
        switch (*q) {
            case 'b':
                *out++ = '\b';
                break;
            case 'f':
                *out++ = '\f';
                break;
            case 'n':
                *out++ = '\n';
                break;
            case 'r':
                *out++ = '\r';
                break;
            case 't':
                *out++ = '\t';
                break;
            case 'u':
                q = unicode_escape(q, end, &out);
                break;
            default:
                *out++ = *q;
                break;
        }
    }
    *out = '\0';
    item->strValue = text;
    item->type = JSON_String;
    return *end == '"' ? end + 1 : end;
}

static const char* parse_value(JSON* item, const char* p, int depth);

/* Appends a new empty node to parent's children after tail. */
static JSON* new_child(JSON* parent, JSON* tail) {
    JSON* child = JSON_newItem(parent->allocator, JSON_False);
    if (child == NULL) {
        return NULL;
    }
    child->parent = parent;
    if (tail == NULL) {
        parent->child = child;
    } else {
        tail->next = child;
        child->prev = tail;
    }
    return child;
}

/* An object member's key and its ':' at p; the text after the ':', or
 * NULL. The key's text moves from strValue to key. */
static const char* parse_key(JSON* child, const char* p) {
    p = skip(parse_string(child, p));
    if (p == NULL) {
        return NULL;
    }
    child->key = child->strValue;
    child->strValue = NULL;
    if (*p != ':') {
        return fail_at(p);
    }
    return p + 1;
}

/* An array ("[" values "]") or an object ("{" key ":" value pairs "}") at
 * p; close is the closing character, which tells the two apart. */
static const char* parse_container(JSON* item, const char* p, int depth, int type, char close) {
    if (depth >= JSON_MAX_DEPTH) {
        return fail_at(p);
    }
    item->type = type;
    p = skip(p + 1);
    if (*p == close) {
        return p + 1;
    }
    JSON* child = NULL;
    for (;;) {
        child = new_child(item, child);
        if (child == NULL) {
            return fail_at(p);
        }
        if (close == '}' && (p = parse_key(child, skip(p))) == NULL) {
            return NULL;
        }
        p = skip(parse_value(child, skip(p), depth + 1));
        if (p == NULL) {
            return NULL;
        }
        if (*p != ',') {
            break;
        }
        ++p;
    }
    return *p == close ? p + 1 : fail_at(p);
}

static const char* parse_value(JSON* item, const char* p, int depth) {
    switch (*p) {
        case 'n':
            if (strncmp(p, "null", 4) == 0) {
                item->type = JSON_NULL;
                return p + 4;
            }
            break;
        case 'f':
            if (strncmp(p, "false", 5) == 0) {
                item->type = JSON_False;
                return p + 5;
            }
            break;
        case 't':
            if (strncmp(p, "true", 4) == 0) {
                item->type = JSON_True;
                item->intValue = 1;
                return p + 4;
            }
            break;
        case '"':
            return parse_string(item, p);
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            return parse_number(item, p);
        case '[':
            return parse_container(item, p, depth, JSON_Array, ']');
        case '{':
            return parse_container(item, p, depth, JSON_Object, '}');
        default:
            break;
    }
    return fail_at(p);
}

JSON* JSON_parse(RZ_Alloc* Alloctr, const char* text) {
    t_errorPos = NULL;
    if (Alloctr == NULL || text == NULL) {
        return NULL;
    }
    JSON* root = JSON_newItem(Alloctr, JSON_False);
    if (root == NULL) {
        return NULL;
    }
    if (parse_value(root, skip(text), 0) == NULL) {
        JSON_delete(root);
        return NULL;
    }
    return root;
}
