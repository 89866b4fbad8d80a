/*
 * The JSON path reader shared by the single-node walk (json_path.c) and
 * the collection query (json_path_collect.c). Internal to RzUtils.
 *
 * A path (fewer than JSON_PATH_MAX characters) is cut into steps:
 *  - a step beginning with "." runs to the next "." or "[";
 *  - a step beginning with "[" runs to and includes the next "]" (dots
 *    inside do not cut it), or to the end;
 *  - any other step (the first one after "$", or one after "]") runs to
 *    the next "." or "[".
 * Each step is normalised: spaces are dropped except inside a part in
 * single or double quotes (an unclosed quote runs to the step's end).
 */
#ifndef RZU_JSON_PATH_H
#define RZU_JSON_PATH_H

#include <stddef.h>

#include "rzu_json_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Paths are shorter than this; the argument checks print "(1024)". */
#define JSON_PATH_MAX (1024)

enum { PATH_STEP_DOT, PATH_STEP_BRACKET, PATH_STEP_BARE };

typedef struct PathStep {
    int kind;
    int closed;                  /* a bracket step that ends in "]" */
    const char* start;           /* the step in the path: the remaining path */
    char text[JSON_PATH_MAX];    /* the step as normalised */
    char content[JSON_PATH_MAX]; /* after the dot, between the brackets, or
                                    the bare step */
} PathStep;

/* Reads the step at *cursor into step and moves the cursor behind it;
 * 0 at the end of the path. */
int JSONPath_next(const char** cursor, PathStep* step);

/* Logs a failed step: "JSON: <reason>, Locate '<first 16 characters>', "
 * and a caret line under the first of those characters, both at error
 * level. */
void JSONPath_report(const char* reason, const char* locate);

/* Why a name cannot be looked up, or null when it can: names begin with
 * "$", a letter (any byte from 0x80 up counts as one, so UTF-8 names work)
 * or "_". */
const char* JSONPath_nameProblem(const char* name);

/* 1 when text is a name in quotes: the same quote character first and
 * last, at least two characters. */
int JSONPath_isQuoted(const char* text);

/* Reads a decimal integer the way a 32-bit strtol did: out-of-range values
 * saturate at INT32_MIN and INT32_MAX. end receives the first unread
 * character. */
int JSONPath_strtol32(const char* text, char** end);

#ifdef __cplusplus
}
#endif

#endif
