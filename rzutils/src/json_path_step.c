/*
 * JSON path steps: cutting, normalising, reporting (rzu_json_path.h).
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "rzu_check.h"
#include "rzu_json_path.h"

/* Copies step[0..n) into out without the spaces outside quotes. */
static void normalise(const char* step, size_t n, char out[JSON_PATH_MAX]) {
    size_t o = 0;
    /* Text beyond JSON_PATH_MAX - 1 bytes is dropped without notice, which leaves room for the
       NUL. */
    for (size_t i = 0; i < n && o < JSON_PATH_MAX - 1;) {
        char c = step[i];
        if (c == ' ') {
            ++i;
        } else if (c == '\'' || c == '"') {
            const char* close = memchr(step + i + 1, c, n - i - 1);
            /* A quote that is never closed runs to the end of the step, so the spaces after it are
               kept too. */
            size_t end = close != NULL ? (size_t)(close - step) + 1 : n;
            while (i < end && o < JSON_PATH_MAX - 1) {
                out[o++] = step[i++];
            }
        } else {
            out[o++] = c;
            ++i;
        }
    }
    out[o] = '\0';
}

/* Returns 1 with one step cut off and the cursor moved behind it, or 0 at the end of the path.
   Each step takes at least one byte, so a loop over it ends. "$.a[ 0 ]" gives the texts "$", ".a"
   and "[0]" with the contents "$", "a" and "0"; start still points into the caller's own path. */
int JSONPath_next(const char** cursor, PathStep* step) {
    const char* p = *cursor;
    if (p == NULL || *p == '\0') {
        return 0;
    }
    size_t n;
    if (*p == '[') {
        const char* close = strchr(p + 1, ']');
        n = close != NULL ? (size_t)(close - p) + 1 : strlen(p);
        step->kind = PATH_STEP_BRACKET;
    } else {
        size_t from = *p == '.' ? 1 : 0;
        n = from + strcspn(p + from, ".[");
        step->kind = *p == '.' ? PATH_STEP_DOT : PATH_STEP_BARE;
    }
    step->start = p;
    *cursor = p + n;
    normalise(p, n, step->text);

    size_t length = strlen(step->text);
    step->closed = 0;
    switch (step->kind) {
        case PATH_STEP_DOT:
            /* Copying length bytes from the second one on takes the NUL along: ".ab" has length 3
               and yields "ab" and its NUL. */
            memcpy(step->content, step->text + 1, length);
            break;
        case PATH_STEP_BRACKET:
            /* Between the brackets; without the closing one, the step's
             * last character is dropped all the same. */
            step->closed = length >= 2 && step->text[length - 1] == ']';
            if (length >= 2) {
                memcpy(step->content, step->text + 1, length - 2);
                step->content[length - 2] = '\0';
            } else {
                step->content[0] = '\0';
            }
            break;
        default:
            memcpy(step->content, step->text, length + 1);
            break;
    }
    return 1;
}

void JSONPath_report(const char* reason, const char* locate) {
    rzu_log_line(RZ_LOG_ERROR, "JSON: %s, Locate '%.16s', ", reason, locate);
    /* Puts the caret under the first byte of locate: a reason of five letters gives 6 + 5 + 10 =
       21 blanks. */
    int indent = (int)(strlen("JSON: ") + strlen(reason) + strlen(", Locate '"));
    rzu_log_line(RZ_LOG_ERROR, "%*s^", indent, "");
}

const char* JSONPath_nameProblem(const char* name) {
    /* Plain char may be signed, and then no byte would pass the c >= 0x80 test that admits UTF-8
       names. */
    unsigned char c = (unsigned char)name[0];
    if (c == '.') {
        return "Pattern '.' NOT Support";
    }
    if (c == '$' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80) {
        return NULL;
    }
    return "Pattern NOT Recognized";
}

int JSONPath_isQuoted(const char* text) {
    size_t n = strlen(text);
    /* A lone quote must not count as both the opening and the closing one. */
    return n >= 2 && (text[0] == '\'' || text[0] == '"') && text[n - 1] == text[0];
}

int JSONPath_strtol32(const char* text, char** end) {
    /* Where long has 64 bits, 3000000000 is cut to INT32_MAX below. Text without a number gives 0
       and leaves *end at text. */
    long value = strtol(text, end, 10);
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return (int)value;
}
