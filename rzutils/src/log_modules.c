/*
 * Per-module log levels: a string list of module names and their 4-byte
 * levels, on an arena over a fixed 4096-byte area of the log.
 *
 * The arena is built once under pthread_once on the first registration.
 * The list itself is unguarded: modules are registered by one thread
 * before other threads log with them. It is freed when its last module
 * goes and made again by the next registration; the arena stays.
 */
#include <pthread.h>
#include <stdint.h>

#include "rz/alloc.h"
#include "rz/log.h"
#include "rz/strlist.h"
#include "rzu_log.h"
#include "rzu_plain.h"

enum { MODULE_AREA_BYTES = 4096, MODULE_NAME_BUFFER = 1024 };

static _Alignas(16) unsigned char g_area[MODULE_AREA_BYTES];
static RZ_Alloc* g_allocator;
static RZ_StrList* g_modules;
static pthread_once_t g_once = PTHREAD_ONCE_INIT;

static void build_allocator(void) {
    g_allocator = RZ_Alloc_Create(g_area, (int)sizeof g_area);
}

static void free_list_when_empty(void) {
    if (g_modules != NULL && g_modules->count(g_modules) == 0) {
        RZ_StrList_Free(&g_modules);
    }
}

int rzu_log_set_module_level(const char* name, int level) {
    char trimmed[MODULE_NAME_BUFFER] = "";
    if (level < RZ_LOG_DEBUG || level > RZ_LOG_NONE || name == NULL ||
        TrimSpaces(name, trimmed, sizeof trimmed) == NULL || trimmed[0] == '\0') {
        return 0;
    }
    pthread_once(&g_once, build_allocator);
    if (g_modules == NULL) {
        g_modules = RZ_StrList_Create(g_allocator);
        if (g_modules == NULL) {
            return 0;
        }
    }
    while (g_modules->remove(g_modules, name) == 0) {
    }
    if (level < RZ_LOG_NONE) {
        int32_t value = level;
        if (g_modules->insert(g_modules, 0, name, &value, sizeof value) != 0) {
            rzu_log_line(RZ_LOG_ERROR, "Add Log Module( Name = \"%s\" )Out of Memory.", name);
            free_list_when_empty();
            return 0;
        }
    }
    free_list_when_empty();
    return 1;
}

int rzu_log_module_level(const char* module) {
    RZ_StrList* modules = g_modules;
    if (modules == NULL) {
        return 0;
    }
    int32_t level = 0;
    int length = (int)sizeof level;
    if (modules->indexOfKey(modules, module, NULL, (char*)&level, &length) != 0 ||
        length != (int)sizeof level) {
        return 0;
    }
    return level;
}

void rzu_log_dump_modules(void) {
    if (g_modules == NULL) {
        return;
    }
    RZ_TermTbl tbl;
    RZ_TermTbl_BeginDraw(&tbl, "Log Modules Levels", 64, 4);
    RZ_TermTbl_PutKeyValue(&tbl, 1, "Module", "%s", "Level");
    const char* name = NULL;
    int32_t level = 0;
    for (int i = 0;; ++i) {
        int length = (int)sizeof level;
        if (g_modules->indexOf(g_modules, i, &name, NULL, (char*)&level, &length) != 0) {
            break;
        }
        RZ_TermTbl_PutKeyValue(&tbl, 0, name, "%d", level);
    }
    RZ_TermTbl_EndDraw(&tbl);
}
