/*
 * XML serialisation: an element and its descendants back to text.
 *
 * The walk is a loop over the tree (down through first children, along
 * document order, up through parent links), so depth costs no stack. The
 * text is built in one block of the element's allocator that grows by
 * 1024 bytes at a time, and by a quarter of its size once it passes
 * 64 KiB, so large documents are not copied once per KiB.
 *
 * Empty elements are written with a start and an end tag; CDATA comes back
 * as escaped text.
 */
#include <stdint.h>

#include "cezxml_impl.h"

typedef struct Out {
    RZ_Alloc* a;
    char** s;
    size_t* len;
    size_t* max;
    int failed;
} Out;

static int print_reserve(Out* o, size_t extra) {
    if (o->failed) {
        return -1;
    }
    size_t max = *o->max;
    if (*o->s != NULL && *o->len + extra + 1 <= max) {
        return 0;
    }
    while (*o->len + extra + 1 > max) {
        size_t step = max < 65536 ? 1024 : (max / 4 + 1023) / 1024 * 1024;
        max += step;
    }
    char* grown = (char*)cezxml_realloc_(o->a, *o->s, max);
    if (grown == NULL) {
        o->failed = 1;
        return -1;
    }
    *o->s = grown;
    *o->max = max;
    return 0;
}

static void append(Out* o, const char* text, size_t n) {
    if (print_reserve(o, n) == 0) {
        memcpy(*o->s + *o->len, text, n);
        *o->len += n;
        (*o->s)[*o->len] = '\0';
    }
}

static void print_append_text(Out* o, const char* text) {
    append(o, text, strlen(text));
}

/* Escapes at most len bytes of s, stopping at a NUL. */
static void encode(Out* o, const char* s, size_t len, int attribute) {
    for (size_t i = 0; i < len && s[i] != '\0'; ++i) {
        if (print_reserve(o, 10) != 0) {
            return;
        }
        const char* escaped = NULL;
        switch (s[i]) {
            case '&':
                escaped = "&amp;";
                break;
            case '<':
                escaped = "&lt;";
                break;
            case '>':
                escaped = "&gt;";
                break;
            case '\r':
                escaped = "&#xD;";
                break;
            case '"':
                escaped = attribute ? "&quot;" : NULL;
                break;
            case '\n':
                escaped = attribute ? "&#xA;" : NULL;
                break;
            case '\t':
                escaped = attribute ? "&#x9;" : NULL;
                break;
            default:
                break;
        }
        if (escaped != NULL) {
            size_t n = strlen(escaped);
            memcpy(*o->s + *o->len, escaped, n);
            *o->len += n;
        } else {
            (*o->s)[(*o->len)++] = s[i];
        }
    }
    if (print_reserve(o, 0) == 0) {
        (*o->s)[*o->len] = '\0';
    }
}

char* cezxml_ampencode(RZ_Alloc* Alloctr, const char* s, size_t len, char** dst, size_t* dlen,
                       size_t* max, short a) {
    if (s == NULL || dst == NULL || dlen == NULL || max == NULL || !CEZXML_ALLOCATOR_OK(Alloctr)) {
        return NULL;
    }
    Out o = {Alloctr, dst, dlen, max, 0};
    encode(&o, s, len, a);
    return o.failed ? NULL : *dst;
}

static char** defaults_of(char*** defaults, const char* name) {
    if (defaults == NULL) {
        return NULL;
    }
    size_t i = 0;
    while (defaults[i] != NULL && strcmp(defaults[i][0], name) != 0) {
        ++i;
    }
    return defaults[i];
}

/* The value an attribute lookup gives: the element's first entry of the
 * name, else the declared default. */
static const char* value_of(cezxml_t xml, char** defaults, const char* name) {
    size_t i = 0;
    while (xml->attr != NULL && xml->attr[i] != NULL) {
        if (strcmp(xml->attr[i], name) == 0) {
            return xml->attr[i + 1];
        }
        i += 2;
    }
    for (size_t j = 1; defaults != NULL && defaults[j] != NULL; j += 3) {
        if (strcmp(defaults[j], name) == 0) {
            return defaults[j + 1];
        }
    }
    return NULL;
}

static void attribute(Out* o, const char* name, const char* value) {
    append(o, " ", 1);
    print_append_text(o, name);
    append(o, "=\"", 2);
    encode(o, value, SIZE_MAX, 1);
    append(o, "\"", 1);
}

static void start_tag(Out* o, cezxml_t xml, char*** allDefaults) {
    const char* name = cezxml_name_of(xml);
    char** defaults = defaults_of(allDefaults, name);
    append(o, "<", 1);
    print_append_text(o, name);
    for (size_t i = 0; xml->attr != NULL && xml->attr[i] != NULL; i += 2) {
        /* A repeated name is written once: only its first entry counts. */
        if (value_of(xml, defaults, xml->attr[i]) == xml->attr[i + 1]) {
            attribute(o, xml->attr[i], xml->attr[i + 1]);
        }
    }
    for (size_t j = 1; defaults != NULL && defaults[j] != NULL; j += 3) {
        if (defaults[j + 1] != NULL && value_of(xml, defaults, defaults[j]) == defaults[j + 1]) {
            attribute(o, defaults[j], defaults[j + 1]);
        }
    }
    append(o, ">", 1);
}

static void end_tag(Out* o, cezxml_t xml) {
    append(o, "</", 2);
    print_append_text(o, cezxml_name_of(xml));
    append(o, ">", 1);
}

/* Writes top with its descendants. With alone set, top is written as if
 * it had no parent and no document-order successor; otherwise the
 * parent's text from start and top's following elements come too. */
static void serialise(Out* o, cezxml_t top, size_t start, char*** defaults, int alone) {
    cezxml_t node = top;
    size_t depth = 0;
    int entering = 1;
    while (!o->failed) {
        cezxml_t parent = (depth == 0 && alone) ? NULL : node->parent;
        const char* ptxt = parent != NULL ? parent->txt : "";
        size_t plen = parent != NULL ? cezxml_text_length_(parent) : 0;
        if (entering) {
            if (start > plen) {
                start = plen;
            }
            size_t off = node->off < plen ? node->off : plen;
            if (off > start) {
                encode(o, ptxt + start, off - start, 0);
            }
            start_tag(o, node, defaults);
            if (node->child != NULL) {
                node = node->child;
                ++depth;
                start = 0;
                continue;
            }
            encode(o, node->txt, SIZE_MAX, 0);
        }
        end_tag(o, node);
        if (depth == 0 && alone) {
            return;
        }
        size_t off = node->off < plen ? node->off : plen;
        if (node->ordered != NULL) {
            node = node->ordered;
            start = off;
            entering = 1;
            continue;
        }
        encode(o, ptxt + off, SIZE_MAX, 0);
        if (depth == 0) {
            return;
        }
        node = node->parent;
        --depth;
        entering = 0;
    }
}

char* cezxml_toxml_r(cezxml_t xml, char** s, size_t* len, size_t* max, size_t start, char*** attr) {
    if (xml == NULL || s == NULL || len == NULL || max == NULL) {
        return NULL;
    }
    Out o = {xml->allocator, s, len, max, 0};
    serialise(&o, xml, start, attr, 0);
    return o.failed ? NULL : *s;
}

static void instructions(Out* o, cezxml_root_t root, char skip, int before) {
    for (size_t i = 0; root->pi[i] != NULL; ++i) {
        char** list = root->pi[i];
        size_t count = 0;
        while (list[count + 1] != NULL) {
            ++count;
        }
        const char* marks = list[count + 2];
        for (size_t k = 0; k < count; ++k) {
            if (marks[k] == skip) {
                continue;
            }
            if (!before) {
                append(o, "\n", 1);
            }
            append(o, "<?", 2);
            print_append_text(o, list[0]);
            if (list[k + 1][0] != '\0') {
                append(o, " ", 1);
            }
            print_append_text(o, list[k + 1]);
            append(o, "?>", 2);
            if (before) {
                append(o, "\n", 1);
            }
        }
    }
}

char* cezxml_toxml(cezxml_t xml) {
    if (xml == NULL) {
        return NULL;
    }
    cezxml_t top = xml;
    while (top->parent != NULL) {
        top = top->parent;
    }
    cezxml_root_t root = top->ent != NULL ? (cezxml_root_t)top : NULL;
    char*** defaults = root != NULL ? root->attr : (char***)cezxml_nil_;
    size_t len = 0;
    size_t max = 1024;
    char* s = (char*)cezxml_take_(xml->allocator, max);
    if (s == NULL) {
        return NULL;
    }
    Out o = {xml->allocator, &s, &len, &max, 0};
    if (xml->name != NULL) {
        int isRoot = xml->parent == NULL && root != NULL;
        if (isRoot) {
            instructions(&o, root, '>', 1);
        }
        serialise(&o, xml, 0, defaults, 1);
        if (isRoot) {
            instructions(&o, root, '<', 0);
        }
    }
    if (o.failed) {
        cezxml_release_(xml->allocator, s);
        return NULL;
    }
    cezxml_release_(xml->allocator, xml->serialized);
    xml->serialized = s;
    return s;
}
