/*
 * The JSON printer: a measuring pass, one block, a writing pass.
 *
 * The text of a tree is measured exactly first, then written into one
 * block taken from the node's allocator. So a print takes exactly one
 * block of its text's size, needs no temporary pieces, and a failure
 * (no memory, or a tree nested deeper than JSON_MAX_DEPTH) leaves the
 * allocator as it was.
 *
 * Numbers print as json_number.c describes; non-finite values print as
 * null, since "inf" and "nan" are not JSON.
 */
#include <stdio.h>
#include <string.h>

#include "rzu_check.h"
#include "rzu_json.h"

/* Printed length of each byte inside a string. */
static const unsigned char kEscapedLength[256] = {
    6, 6, 6, 6, 6, 6, 6, 6, 2, 2, 2, 6, 2, 2, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
};

/* A null text prints as nothing, without quotes. */
static size_t measure_string(const char* text) {
    if (text == NULL) {
        return 0;
    }
    /* Starts with the two quotes. The NUL is not counted; JSON_print adds it once for the whole
       text. */
    size_t length = 2;
    for (const unsigned char* p = (const unsigned char*)text; *p != '\0'; ++p) {
        length += kEscapedLength[*p];
    }
    return length;
}

/* Writes exactly as many bytes as measure_string() counts and returns the place behind them. The
   block has no spare room, so the two must change together. */
static char* write_string(const char* text, char* out) {
    if (text == NULL) {
        return out;
    }
    static const char kHex[] = "0123456789abcdef";
    *out++ = '"';
    for (const unsigned char* p = (const unsigned char*)text; *p != '\0'; ++p) {
        unsigned char c = *p;
        if (kEscapedLength[c] == 1) {
            *out++ = (char)c;
            continue;
        }
        *out++ = '\\';
        switch (c) {
            case '"':
                *out++ = '"';
                break;
            case '\\':
                *out++ = '\\';
                break;
            case '\b':
                *out++ = 'b';
                break;
            case '\f':
                *out++ = 'f';
                break;
            case '\n':
                *out++ = 'n';
                break;
            case '\r':
                *out++ = 'r';
                break;
            case '\t':
                *out++ = 't';
                break;
            default:
                *out++ = 'u';
                *out++ = '0';
                *out++ = '0';
                *out++ = kHex[c >> 4];
                *out++ = kHex[c & 15];
                break;
        }
    }
    *out++ = '"';
    return out;
}

/* Reasons for measure() to give up. JSON_print logs the second one and returns NULL without a
   message for the first. */
enum { PRINT_UNKNOWN_KIND = 1, PRINT_TOO_DEEP = 2 };

/* Exact length of the printed item, or (size_t)-1 when it cannot be
 * printed; *problem tells why. */
static size_t measure(const JSON* item, int depth, int formatted, int nesting, int* problem) {
    switch (item->type & JSON_TypeMask) {
        case JSON_False:
            return 5;
        case JSON_True:
            return 4;
        case JSON_NULL:
            return 4;
        case JSON_Number: {
            char number[JSON_NUMBER_TEXT_MAX];
            /* Only the length is used here. write_item() formats the number again from the same
               two fields, so both passes must get the same text. */
            return JSON_formatNumber(item->numValue, item->intValue, number);
        }
        case JSON_String:
            return measure_string(item->strValue);
        case JSON_Array:
        case JSON_Object:
            break;
        default:
            *problem = PRINT_UNKNOWN_KIND;
            return (size_t)-1;
    }
    /* nesting counts the containers entered since the printed node, while depth counts tabs and
       starts at the caller's value, so a deeper indent does not use up the limit. write_item()
       recurses without a check of its own and relies on this one. */
    if (++nesting > JSON_MAX_DEPTH) {
        *problem = PRINT_TOO_DEEP;
        return (size_t)-1;
    }
    int object = (item->type & JSON_TypeMask) == JSON_Object;
    if (item->child == NULL) {
        if (!object || !formatted) {
            return 2;
        }
        /* Brackets, a line feed and one tab less than depth: an empty object at depth 3 takes 3 +
           2 = 5 bytes. An empty array is "[]" in both forms. */
        return 3 + (size_t)(depth > 1 ? depth - 1 : 0);
    }
    size_t length = 2; /* brackets */
    for (const JSON* c = item->child; c != NULL; c = c->next) {
        size_t value = measure(c, depth + 1, formatted, nesting, problem);
        /* The mark must be passed up before it is added to length, where it would wrap around and
           look like a valid size. */
        if (value == (size_t)-1) {
            return value;
        }
        length += value;
        if (object) {
            length += measure_string(c->key) + 1; /* key and ":" */
            if (formatted) {
                length += (size_t)depth + 1 + 1 + 1; /* tabs, tab after ":", line feed */
            }
            if (c->next != NULL) {
                length += 1;
            }
        } else if (c->next != NULL) {
            /* Formatted arrays stay on one line with ", " between the items, so [1, 2] measures 2
               + 1 + 2 + 1 = 6. */
            length += formatted ? 2 : 1;
        }
    }
    if (object && formatted) {
        length += 1 + (size_t)depth; /* line feed after "{", tabs before "}" */
    }
    /* For example, {"a":1} formatted at depth 0 counts 2 brackets, 1 for the value, 3 + 1 for key
       and colon, 0 + 3 for its white space and 1 + 0 around the members, 11 bytes in all. */
    return length;
}

static char* put_tabs(char* out, int count) {
    for (int i = 0; i < count; ++i) {
        *out++ = '\t';
    }
    return out;
}

/* Writes the item without a NUL and returns the place behind it, which the caller continues from.
   It checks neither room nor depth nor kind, so measure() must have accepted the same tree with
   the same depth and formatted, and the tree must not change in between. */
static char* write_item(const JSON* item, int depth, int formatted, char* out) {
    switch (item->type & JSON_TypeMask) {
        case JSON_False:
            memcpy(out, "false", 5);
            return out + 5;
        case JSON_True:
            memcpy(out, "true", 4);
            return out + 4;
        case JSON_NULL:
            memcpy(out, "null", 4);
            return out + 4;
        case JSON_Number: {
            char number[JSON_NUMBER_TEXT_MAX];
            size_t n = JSON_formatNumber(item->numValue, item->intValue, number);
            memcpy(out, number, n);
            return out + n;
        }
        case JSON_String:
            return write_string(item->strValue, out);
        case JSON_Array:
            *out++ = '[';
            for (const JSON* c = item->child; c != NULL; c = c->next) {
                out = write_item(c, depth + 1, formatted, out);
                if (c->next != NULL) {
                    *out++ = ',';
                    if (formatted) {
                        *out++ = ' ';
                    }
                }
            }
            *out++ = ']';
            return out;
        default: /* object; measure() refused every other kind */
            break;
    }
    *out++ = '{';
    if (formatted) {
        *out++ = '\n';
    }
    if (item->child == NULL) {
        if (formatted) {
            /* The line feed after "{" is already written, so only the tabs and "}" follow, as
               measure() counted them. */
            out = put_tabs(out, depth > 1 ? depth - 1 : 0);
        }
        *out++ = '}';
        return out;
    }
    for (const JSON* c = item->child; c != NULL; c = c->next) {
        if (formatted) {
            out = put_tabs(out, depth + 1);
        }
        out = write_string(c->key, out);
        *out++ = ':';
        if (formatted) {
            *out++ = '\t';
        }
        out = write_item(c, depth + 1, formatted, out);
        if (c->next != NULL) {
            *out++ = ',';
        }
        if (formatted) {
            *out++ = '\n';
        }
    }
    if (formatted) {
        out = put_tabs(out, depth);
    }
    *out++ = '}';
    return out;
}

/* Prints the node and what is below it, but not its own key or its siblings. The result belongs to
   the caller, who releases it through node->allocator; NULL means that nothing was printed. */
char* JSON_print(const JSON* node, int depth, int formatted) {
    if (node == NULL) {
        return NULL;
    }
    /* A negative depth would become a huge size_t in the sums of measure(). */
    if (depth < 0) {
        depth = 0;
    }
    int problem = 0;
    size_t length = measure(node, depth, formatted, 0, &problem);
    if (length == (size_t)-1) {
        if (problem == PRINT_TOO_DEEP) {
            rzu_log_line(RZ_LOG_ERROR, "JSON: Nesting Deeper Than %d Levels.", JSON_MAX_DEPTH);
        }
        return NULL;
    }
    RZ_Alloc* a = node->allocator;
    char* text = (char*)a->alloc(a, length + 1);
    if (text == NULL) {
        JSON_outOfMemory();
        return NULL;
    }
    /* Both passes get the same depth and formatted, so end is text + length and the NUL takes the
       one extra byte. */
    char* end = write_item(node, depth, formatted, text);
    *end = '\0';
    return text;
}
