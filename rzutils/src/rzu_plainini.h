/*
 * The PlainINI document block, shared by plainini.c (the object, values
 * and comments) and plainini_text.c (parsing and rendering). Internal.
 *
 * The content is a JSON object with four members, in this order:
 *   SectionKeys   string members named section "[" key, holding the value;
 *   LineBreak     a number whose integer value is the line-break style;
 *   SectionNames  one member per section, named by it, in order of first
 *                 appearance;
 *   Comments      string members named section "[" key "[comment".
 * Each value and comment node holds a private copy of its text with the
 * NUL; its intValue is the size of that copy (so a shorter text written
 * later is copied in place).
 */
#ifndef RZU_PLAININI_H
#define RZU_PLAININI_H

#include "rz/plainini.h"
#include "rzu_json.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest entry name section "[" key. */
enum { INI_NAME_MAX = 255 };

typedef struct PlainINIBlock {
    RZ_Alloc* allocator;
    JSON* root;
    JSON* sectionKeys;
    JSON* lineBreak;
    JSON* sectionNames;
    JSON* comments;
    char* render;          /* render buffer of toText; grows, kept until Free */
    size_t renderCapacity; /* its size */
    RZ_PlainINI Public;
} PlainINIBlock;

static inline PlainINIBlock* ini_block(RZ_PlainINI* Public) {
    return (PlainINIBlock*)(void*)((char*)Public - offsetof(PlainINIBlock, Public));
}

enum { INI_OK = 0, INI_NO_MEMORY = -1, INI_TOO_LONG = -2 };

/* Stores value under section and key; INI_OK, INI_NO_MEMORY or
 * INI_TOO_LONG (logged). */
int PlainINI_store(PlainINIBlock* block, const char* section, const char* key, const char* value);
/* Adds a section to SectionNames when new; INI_OK or INI_NO_MEMORY. */
int PlainINI_addSection(PlainINIBlock* block, const char* section);
/* The comment of an entry name, or null. */
const JSON* PlainINI_commentOf(PlainINIBlock* block, const char* entryName);

/* The document's line break: "\n", "\r\n" or "\r". */
const char* PlainINI_lineBreak(PlainINIBlock* block);

/* Renders the document: to standard output when toBuffer is 0, else into
 * the render buffer (growing it). Returns the text's length, or -1 when
 * the render buffer cannot grow. */
long PlainINI_render(PlainINIBlock* block, int toBuffer);

/* Parses text into an empty document; INI_OK or INI_NO_MEMORY. */
int PlainINI_parseInto(PlainINIBlock* block, const char* text);

#ifdef __cplusplus
}
#endif

#endif
