/*
 * Framed console tables drawn row by row into standard output.
 *
 * The caller owns the 128-byte record; an inner width of 0 marks a closed
 * table, so every drawing call on a cleared record fails with -1 and
 * prints nothing. Output goes through stdio and is flushed at the end of
 * each call, keeping its order with log lines (which flush stdio first).
 */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "rz/log.h"
#include "rzu_check.h"

enum { TERMTBL_TEXT_MAX = 256 };

static void put_spaces(int count) {
    for (int i = 0; i < count; ++i) {
        fputc(' ', stdout);
    }
}

static void separator(const RZ_TermTbl* tbl) {
    put_spaces(tbl->padding);
    fputc('+', stdout);
    for (int i = 0; i < tbl->width; ++i) {
        fputc('-', stdout);
    }
    fputs("+\r\n", stdout);
}

/* An open table has the odd inner width and the padding BeginDraw gave it.
 * Anything else (a cleared record, or one never begun) counts as closed, so
 * a stray record never sizes a row beyond the row buffers. */
static int is_open(const RZ_TermTbl* tbl) {
    return tbl->width >= 33 && tbl->width <= 129 && (tbl->width & 1) != 0 && tbl->padding >= 0 &&
           tbl->padding <= 8;
}

static void after_row(RZ_TermTbl* tbl, int separatorAfter) {
    tbl->lastSeparator = separatorAfter;
    if (separatorAfter != 0) {
        separator(tbl);
    }
    fflush(stdout);
}

int RZ_TermTbl_BeginDraw(RZ_TermTbl* tbl, const char* title, int width, int padding) {
    RZ_EXPECT(RZ_NULL != tbl, -1);
    memset(tbl, 0, sizeof *tbl);
    if (width < 32 || width > 128) {
        rzu_log_line(RZ_LOG_ERROR, "TermTbl: Table Width in [ 32, 128 ].");
        return -1;
    }
    if (padding < 0 || padding > 8) {
        rzu_log_line(RZ_LOG_ERROR, "TermTbl: Table Padding in [ 0, 8 ].");
        return -1;
    }
    if (title != NULL) {
        snprintf(tbl->title, sizeof tbl->title, "%s", title);
    }
    tbl->width = width | 1;
    tbl->padding = padding;

    fputs("\r\n", stdout);
    if (tbl->title[0] != '\0') {
        printf("%*s Table - %s", padding > 2 ? padding - 2 : 0, "", tbl->title);
    }
    fputs("\r\n", stdout);
    separator(tbl);
    fflush(stdout);
    return 0;
}

int RZ_TermTbl_PutText(RZ_TermTbl* tbl, int separatorAfter, const char* fmt, ...) {
    RZ_EXPECT(RZ_NULL != tbl, -1);
    if (!is_open(tbl)) {
        return -1;
    }
    char text[TERMTBL_TEXT_MAX] = "";
    if (fmt != NULL) {
        va_list args;
        va_start(args, fmt);
        vsnprintf(text, (size_t)tbl->width, fmt, args);
        va_end(args);
    }
    int n = (int)strlen(text);
    int left = (tbl->width - n) / 2;
    int right = tbl->width - left - n;
    put_spaces(tbl->padding);
    printf("|%*s%s%*s|\r\n", left, "", text, right, "");
    after_row(tbl, separatorAfter);
    return 0;
}

int RZ_TermTbl_PutKeyValue(RZ_TermTbl* tbl, int separatorAfter, const char* key, const char* fmt,
                           ...) {
    RZ_EXPECT(RZ_NULL != tbl, -1);
    if (!is_open(tbl)) {
        return -1;
    }
    int half = (tbl->width - 1) / 2 - 2;
    char value[TERMTBL_TEXT_MAX] = "";
    if (fmt != NULL) {
        va_list args;
        va_start(args, fmt);
        vsnprintf(value, (size_t)half, fmt, args);
        va_end(args);
    }
    put_spaces(tbl->padding);
    printf("|%*s  |  %-*s|\r\n", half, key != NULL ? key : "", half, value);
    after_row(tbl, separatorAfter);
    return 0;
}

int RZ_TermTbl_EndDraw(RZ_TermTbl* tbl) {
    RZ_EXPECT(RZ_NULL != tbl, -1);
    if (!is_open(tbl)) {
        return -1;
    }
    if (tbl->lastSeparator == 0) {
        separator(tbl);
    }
    fputs("\r\n", stdout);
    fflush(stdout);
    memset(tbl, 0, sizeof *tbl);
    return 0;
}
