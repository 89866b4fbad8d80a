/*
 * RZ log and console tables.
 *
 * The one process-wide log of the RZ libraries. A plain line is dropped
 * when its level is below the threshold (initially RZ_LOG_WARN); a printed
 * line reaches standard output as
 *     "\033[<colour>m[<level name right-aligned in 6>] <text>\033[0m\r\n"
 * in a single write, so lines of different threads never mix inside a line.
 * The whole line without colour and line end (prefix included) is at most
 * 1023 bytes: longer messages are cut. When the hook slot holds a function
 * it receives every printed line's level and that cut text (for module
 * lines, without the module name).
 *
 * Module-tagged lines (moduleAlert .. moduleDebug) print only for modules
 * registered with setModuleLevel, at or above the module's own level, and
 * ignore the threshold; a null module name makes a plain line.
 *
 * Threads: any thread may log. The threshold may change at any time; the
 * hook slot and the module registry are unguarded, so set them up before
 * other threads log.
 *
 * Console tables: RZ_TermTbl is caller-owned storage (usually on the
 * stack). BeginDraw opens a table (width 32..128, padding 0..8; the inner
 * width is made odd), PutText and PutKeyValue draw rows, EndDraw closes.
 * Each call returns 0, or -1 when the table is not open (BeginDraw: when
 * its arguments are out of range); a failing call prints nothing.
 */
#ifndef RZ_LOG_H
#define RZ_LOG_H

#include "rz/common.h"

RZ_BEGIN_DECLS

enum {
    RZ_LOG_ALL = 0, /* threshold only: print every level */
    RZ_LOG_DEBUG = 1,
    RZ_LOG_INFO = 2,
    RZ_LOG_WARN = 3,
    RZ_LOG_ERROR = 4,
    RZ_LOG_ALERT = 5,
    RZ_LOG_NONE = 6 /* threshold (or module level) that drops every line */
};

typedef void (*RZ_LogHook)(int level, const char* text);

/* The log record returned by RZ_Log(): nineteen slots in this order. */
typedef struct RZ_LogRecord {
    void (*setLevel)(int level); /* 0..6; other values are ignored */
    int (*getLevel)(void);
    void (*setThreshold)(int level); /* the same two operations again */
    int (*getThreshold)(void);
    void (*alert)(const char* fmt, ...) RZ_PRINTF(1, 2);
    void (*error)(const char* fmt, ...) RZ_PRINTF(1, 2);
    void (*warn)(const char* fmt, ...) RZ_PRINTF(1, 2);
    void (*info)(const char* fmt, ...) RZ_PRINTF(1, 2);
    void (*debug)(const char* fmt, ...) RZ_PRINTF(1, 2);
    void (*reserved)(void); /* does nothing */
    void* reservedPointer;  /* stays null */
    RZ_LogHook hook;        /* writable; null at start */
    /* Prints the registered modules as a console table. */
    void (*dumpModules)(void);
    /* Registers a module with its own level 1..5, or removes it with 6.
     * Returns 1, or 0 for an empty name, a level outside 1..6 or no room
     * left in the registry (the module is then unregistered). */
    int (*setModuleLevel)(const char* name, int level);
    void (*moduleAlert)(const char* module, const char* fmt, ...) RZ_PRINTF(2, 3);
    void (*moduleError)(const char* module, const char* fmt, ...) RZ_PRINTF(2, 3);
    void (*moduleWarn)(const char* module, const char* fmt, ...) RZ_PRINTF(2, 3);
    void (*moduleInfo)(const char* module, const char* fmt, ...) RZ_PRINTF(2, 3);
    void (*moduleDebug)(const char* module, const char* fmt, ...) RZ_PRINTF(2, 3);
} RZ_LogRecord;

RZ_API RZ_LogRecord* RZ_Log(void);

/* Console table record: exactly 128 bytes, cleared by BeginDraw and EndDraw.
 * An inner width of 0 means no table is open. */
typedef struct RZ_TermTbl {
    char title[32];        /* NUL-terminated: at most 31 characters shown */
    int32_t width;         /* inner width (odd), 0 when closed */
    int32_t reserved0;     /* unused */
    int32_t padding;       /* spaces in front of every row */
    int32_t lastSeparator; /* the last row ended with a separator line */
    unsigned char reserved[80];
} RZ_TermTbl;

RZ_STATIC_ASSERT(sizeof(RZ_TermTbl) == 128, "RZ_TermTbl is 128 bytes");

RZ_API int RZ_TermTbl_BeginDraw(RZ_TermTbl* tbl, const char* title, int width, int padding);
/* A centred row of at most width - 1 characters. */
RZ_API int RZ_TermTbl_PutText(RZ_TermTbl* tbl, int separatorAfter, const char* fmt, ...)
    RZ_PRINTF(3, 4);
/* A key right-aligned and a value left-aligned, each in (width - 1) / 2 - 2
 * columns; a longer key is not cut, the value is. */
RZ_API int RZ_TermTbl_PutKeyValue(RZ_TermTbl* tbl, int separatorAfter, const char* key,
                                  const char* fmt, ...) RZ_PRINTF(4, 5);
RZ_API int RZ_TermTbl_EndDraw(RZ_TermTbl* tbl);

RZ_END_DECLS

#endif
