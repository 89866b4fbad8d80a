/*
 * The JSON core: node record, parser, printer, copy, deletion, minify and
 * the list operations that the string list, the blob stack and the JSON
 * interface build on. Internal to RzUtils.
 *
 * Every node is an RZ object of type "JSON" on an allocator; everything a
 * node owns (key, string value, children, cached text) comes from that
 * allocator. One thread per tree and allocator.
 *
 * Invariants:
 *  1. The children of an array or object form a doubly linked list: child
 *     is the first, next of the last and prev of the first are null.
 *  2. A reference node (type bit JSON_IsReference) owns neither its
 *     children nor its string value.
 *  3. Nesting is bounded by JSON_MAX_DEPTH containers: the parser refuses
 *     deeper text, the printer and the deep copy refuse deeper trees (so
 *     their recursion is bounded), and deletion does not recurse at all.
 *
 * The parser is lenient (it is no validator): bytes 1 to 32 are white
 * space, text after the first value is not examined, one leading "0" of a
 * number is skipped, an unterminated string ends at the end of the text, a
 * backslash before any other character gives that character, and an
 * invalid or lone \u escape gives nothing. On failure the error position
 * (per thread) points at the offending byte.
 */
#ifndef RZU_JSON_H
#define RZU_JSON_H

#include <stddef.h>
#include <stdint.h>

#include "rz/alloc.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    JSON_False = 0,
    JSON_True = 1,
    JSON_NULL = 2,
    JSON_Number = 3,
    JSON_String = 4,
    JSON_Array = 5,
    JSON_Object = 6,
    JSON_IsReference = 0x100,
    JSON_TypeMask = 0xFF
};

/* Deepest nesting of arrays and objects that is parsed, printed or copied. */
enum { JSON_MAX_DEPTH = 512 };

/* The same record as the public RZ_JSON handle (rz/json.h). */
typedef struct RZ_JSON JSON;
struct RZ_JSON {
    const char* (*typeName)(JSON* self); /* "JSON" */
    void (*dump)(JSON* self);            /* prints the node formatted */
    int (*threadsafe)(JSON* self);       /* 0 */
    void (*free)(JSON* self);            /* JSON_delete */
    RZ_Alloc* allocator;
    char* textCache; /* last text printed for the interface, owned, or null */
    JSON* next;
    JSON* prev;
    JSON* child;
    JSON* parent;
    int32_t type;
    char* strValue;
    int32_t intValue; /* truncated value; INT32_MIN outside the 32-bit range */
    double numValue;
    char* key;
};

/* The root of a new tree, or null (error position set; partial tree
 * released). */
JSON* JSON_parse(RZ_Alloc* Alloctr, const char* text);
/* Where the last failed parse of this thread stopped, or null. */
const char* JSON_getErrorPos(void);

/* A new text on the node's allocator (release it with freep), or null on
 * no memory ("JSON: Out of Memory.") or a tree nested too deeply. */
char* JSON_print(const JSON* node, int depth, int formatted);

/* Deletes node and every node after it in its next chain. */
void JSON_delete(JSON* node);
/* A deep copy on Alloctr, or null. */
JSON* JSON_duplicate(RZ_Alloc* Alloctr, const JSON* node);
/* Strips white space and comments in place. */
void JSON_minify(char* text);

JSON* JSON_getObjectItem(const JSON* node, const char* name);
void JSON_addItemToArray(JSON* container, JSON* item);
void JSON_addItemToObject(JSON* container, const char* name, JSON* item);
JSON* JSON_detachItemFromArray(JSON* container, int index);
JSON* JSON_detachItemFromObject(JSON* container, const char* name);
void JSON_replaceItemInArray(JSON* container, int index, JSON* item);
void JSON_replaceItemInObject(JSON* container, const char* name, JSON* item);
void JSON_swapNode(JSON* target, JSON* item);

/* A zero-filled node of the given kind (header and allocator set), or null
 * with "JSON: Out of Memory.". */
JSON* JSON_newItem(RZ_Alloc* Alloctr, int type);
JSON* JSON_createNull(RZ_Alloc* Alloctr);
JSON* JSON_createTrue(RZ_Alloc* Alloctr);
JSON* JSON_createFalse(RZ_Alloc* Alloctr);
JSON* JSON_createNumber(RZ_Alloc* Alloctr, double value);
JSON* JSON_createString(RZ_Alloc* Alloctr, const char* text);
JSON* JSON_createArray(RZ_Alloc* Alloctr);
JSON* JSON_createObject(RZ_Alloc* Alloctr);
/* Arrays of count elements; a failing element releases the whole array and
 * gives null. */
JSON* JSON_createIntArray(RZ_Alloc* Alloctr, const int* numbers, int count);
JSON* JSON_createFloatArray(RZ_Alloc* Alloctr, const float* numbers, int count);
JSON* JSON_createDoubleArray(RZ_Alloc* Alloctr, const double* numbers, int count);
JSON* JSON_createStringArray(RZ_Alloc* Alloctr, const char* const* strings, int count);

/* The printed form of a number (value and its truncated intValue) into out,
 * NUL-terminated; returns its length. */
enum { JSON_NUMBER_TEXT_MAX = 64 };
size_t JSON_formatNumber(double value, int32_t intValue, char out[JSON_NUMBER_TEXT_MAX]);

/* The truncated value of a number, INT32_MIN outside the 32-bit range. */
int32_t JSON_truncate(double value);

/* Case-insensitive key comparison: 0 when equal (two null keys are equal,
 * one null key equals nothing). */
int JSON_strcasecmp(const char* a, const char* b);

/* Logs "JSON: Out of Memory." at error level. */
void JSON_outOfMemory(void);

#ifdef __cplusplus
}
#endif

#endif
