/*
 * Decoding of XML text: line ends, character and entity references, white
 * space of attribute values; the circular-entity check; UTF-16 input.
 *
 * Decoding works on a gap buffer: output grows at the front of the block,
 * the text still to scan sits at its end. A replacement text is put back
 * in front of the unscanned rest (references inside it are decoded too, as
 * are references that begin in it and end in the rest), so each step costs
 * what it writes: no step moves the rest of the text. When a replacement
 * does not fit the gap the text moves once into a larger block of the
 * allocator; the caller's text is never written past its terminator.
 *
 * Every entity look-up and every replacement byte is charged to a budget;
 * nested or repeated entities therefore end with CEZXML_OVER_BUDGET
 * instead of growing without bound.
 */
#include <stdint.h>

#include "cezxml_impl.h"

/* Every CR becomes LF and a CR LF pair one LF; returns the new length. */
static size_t normalise_line_ends(char* s) {
    char* w = s;
    const char* r = s;
    while (*r != '\0') {
        if (*r == '\r') {
            *w++ = '\n';
            ++r;
            if (*r == '\n') {
                ++r;
            }
        } else {
            *w++ = *r++;
        }
    }
    *w = '\0';
    return (size_t)(w - s);
}

/* UTF-8 form of c (below 2^31): the lead byte carries the sequence
 * length, the continuation bytes six bits each. At most 6 bytes. */
static size_t utf8_encode(uint32_t c, char out[6]) {
    if (c < 0x80) {
        out[0] = (char)c;
        return 1;
    }
    int bits = 0;
    for (uint32_t d = c; d != 0; d >>= 1) {
        ++bits;
    }
    int b = (bits - 2) / 5;
    out[0] = (char)((0xFFu << (7 - b)) | (c >> (6 * b)));
    size_t n = 1;
    while (b > 0) {
        --b;
        out[n++] = (char)(0x80u | ((c >> (6 * b)) & 0x3Fu));
    }
    return n;
}

static int digit_value(char c, int hex) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (hex && c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (hex && c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

/* A character reference "&#<decimal>;" or "&#x<hex>;" at p (p[0] '&',
 * p[1] '#'), the text ending at end. The value saturates at 0x7FFFFFFF,
 * as a 32-bit long did; 0 is no reference. */
static int char_reference(const char* p, const char* end, uint32_t* value, size_t* length) {
    const char* q = p + 2;
    int hex = 0;
    if (q < end && *q == 'x') {
        hex = 1;
        ++q;
    }
    const char* digits = q;
    uint32_t v = 0;
    int d;
    while (q < end && (d = digit_value(*q, hex)) >= 0) {
        uint64_t next = (uint64_t)v * (hex ? 16u : 10u) + (uint64_t)d;
        v = next > 0x7FFFFFFFu ? 0x7FFFFFFFu : (uint32_t)next;
        ++q;
    }
    if (q == digits || q >= end || *q != ';' || v == 0) {
        return 0;
    }
    *value = v;
    *length = (size_t)(q + 1 - p);
    return 1;
}

/* Leading spaces go, inner runs become one space, a trailing space goes. */
static void collapse_spaces(char* s) {
    const char* r = s;
    char* w = s;
    while (*r == ' ') {
        ++r;
    }
    while (*r != '\0') {
        if (*r == ' ') {
            while (*r == ' ') {
                ++r;
            }
            if (*r != '\0') {
                *w++ = ' ';
            }
        } else {
            *w++ = *r++;
        }
    }
    *w = '\0';
}

char* cezxml_decode_(RZ_Alloc* a, char* s, char** ent, char t, size_t* budget, int* status) {
    size_t end = normalise_line_ends(s);
    char* buf = s;
    int owned = 0;
    size_t w = 0; /* output: buf[0, w) */
    size_t r = 0; /* still to scan: buf[r, end), buf[end] == NUL */
    if (ent == NULL) {
        ent = cezxml_nil_;
    }
    while (r < end) {
        char c = buf[r];
        if (c == '&' && t != 'c' && r + 1 < end && buf[r + 1] == '#') {
            uint32_t value;
            size_t length;
            if (char_reference(buf + r, buf + end, &value, &length)) {
                /* A reference is never shorter than its UTF-8 form, so the
                 * bytes land inside the reference itself. */
                char bytes[6];
                size_t n = utf8_encode(value, bytes);
                memcpy(buf + w, bytes, n);
                w += n;
                r += length;
            } else {
                buf[w++] = buf[r++];
            }
            continue;
        }
        if ((c == '&' && (t == '&' || t == ' ' || t == '*')) || (c == '%' && t == '%')) {
            const char* replacement = NULL;
            size_t length = 0;
            for (size_t i = 0; ent[i] != NULL; i += 2) {
                if (*budget == 0) {
                    *status = CEZXML_OVER_BUDGET;
                    goto stop;
                }
                --*budget;
                size_t n = strlen(ent[i]);
                if (n <= end - r - 1 && memcmp(buf + r + 1, ent[i], n) == 0) {
                    replacement = ent[i + 1];
                    length = n + 1;
                    break;
                }
            }
            if (replacement == NULL) {
                buf[w++] = buf[r++];
                continue;
            }
            size_t n = strlen(replacement);
            if (n >= *budget) {
                *status = CEZXML_OVER_BUDGET;
                goto stop;
            }
            *budget -= n;
            r += length;
            if (n > r - w) {
                size_t rest = end - r;
                size_t need = w + n + rest + 1;
                size_t capacity = need + need / 2 + 16;
                char* grown = (char*)cezxml_take_(a, capacity);
                if (grown == NULL) {
                    r -= length;
                    *status = CEZXML_NO_MEMORY;
                    goto stop;
                }
                memcpy(grown, buf, w);
                size_t newEnd = capacity - 1;
                memcpy(grown + newEnd - rest, buf + r, rest);
                grown[newEnd] = '\0';
                if (owned) {
                    cezxml_release_(a, buf);
                }
                buf = grown;
                owned = 1;
                r = newEnd - rest;
                end = newEnd;
            }
            r -= n;
            memmove(buf + r, replacement, n);
            continue;
        }
        if ((t == ' ' || t == '*') && cezxml_is_ws(c)) {
            buf[w++] = ' ';
            ++r;
            continue;
        }
        buf[w++] = buf[r++];
    }
    goto done;
stop:
    memmove(buf + w, buf + r, end - r);
    w += end - r;
done:
    buf[w] = '\0';
    if (t == '*') {
        collapse_spaces(buf);
    }
    return buf;
}

char* cezxml_decode(RZ_Alloc* Alloctr, char* s, char** ent, char t) {
    if (s == NULL || !CEZXML_ALLOCATOR_OK(Alloctr)) {
        return s;
    }
    size_t budget = cezxml_budget_for(strlen(s));
    int status = CEZXML_OK;
    return cezxml_decode_(Alloctr, s, ent, t, &budget, &status);
}

/* Walks the references of s depth first with an explicit stack: a chain
 * deeper than the stack, or a walk longer than the budget, counts as
 * circular (status CEZXML_OVER_BUDGET). */
int cezxml_ent_ok_(const char* name, const char* s, char** ent, size_t* budget, int* status) {
    enum { DEPTH = 64 };
    const char* stack[DEPTH];
    int depth = 0;
    size_t nameLength = strlen(name);
    stack[0] = s;
    while (depth >= 0) {
        const char* p = strchr(stack[depth], '&');
        if (p == NULL) {
            --depth;
            continue;
        }
        stack[depth] = p + 1;
        if (strncmp(p + 1, name, nameLength) == 0) {
            return 0;
        }
        size_t i = 0;
        for (; ent[i] != NULL; i += 2) {
            if (*budget == 0) {
                *status = CEZXML_OVER_BUDGET;
                return 0;
            }
            --*budget;
            if (strncmp(ent[i], p + 1, strlen(ent[i])) == 0) {
                break;
            }
        }
        if (ent[i] != NULL) {
            if (depth + 1 >= DEPTH) {
                *status = CEZXML_OVER_BUDGET;
                return 0;
            }
            stack[++depth] = ent[i + 1];
        }
    }
    return 1;
}

int cezxml_ent_ok(char* name, char* s, char** ent) {
    if (name == NULL || s == NULL || ent == NULL) {
        return 1;
    }
    size_t budget = cezxml_budget_for(strlen(s));
    int status = CEZXML_OK;
    return cezxml_ent_ok_(name, s, ent, &budget, &status);
}

static uint32_t read_unit(const unsigned char* p, int bigEndian) {
    return bigEndian ? (uint32_t)(p[0] << 8 | p[1]) : (uint32_t)(p[1] << 8 | p[0]);
}

char* cezxml_str2utf8(RZ_Alloc* Alloctr, char** s, size_t* len) {
    if (s == NULL || *s == NULL || len == NULL || *len == 0 || !CEZXML_ALLOCATOR_OK(Alloctr)) {
        return NULL;
    }
    const unsigned char* in = (const unsigned char*)*s;
    int bigEndian;
    if (in[0] == 0xFE) {
        bigEndian = 1;
    } else if (in[0] == 0xFF) {
        bigEndian = 0;
    } else {
        return NULL;
    }
    /* A unit gives at most 3 bytes, a surrogate pair (two units) 4. */
    size_t length = *len;
    char* u = (char*)cezxml_take_(Alloctr, length / 2 * 3 + 1);
    if (u == NULL) {
        return NULL;
    }
    size_t l = 0;
    for (size_t i = 2; i + 1 < length; i += 2) {
        uint32_t c = read_unit(in + i, bigEndian);
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (i + 3 >= length) {
                break; /* no partner: the text ends here */
            }
            i += 2;
            uint32_t d = read_unit(in + i, bigEndian);
            c = (((c & 0x3FF) << 10) | (d & 0x3FF)) + 0x10000;
        }
        l += utf8_encode(c, u + l);
    }
    u[l] = '\0';
    *s = u;
    *len = l;
    return u;
}
