/*
 * JSON documents of RzUtils: parse and print, typed reads with defaults,
 * building and editing trees, three text forms, paths and merge patches.
 *
 * Every node is an RZ object (type "JSON") on an allocator (rz/alloc.h);
 * the node and everything it owns (key, text, children, cached text) come
 * from that allocator, so a whole tree can live in a caller's stack buffer.
 * RZ_JSON is the handle; its record is the library's own, reached only
 * through these functions.
 *
 * Ownership:
 *  1. A node made by Parse, Duplicate, a Create function, QueryCollection
 *     or CreatePatch is a root the caller owns; release it with
 *     RZ_JSON_Free.
 *  2. A node added to a container (Add..., Set...) is owned by the
 *     container from then on. The add and set functions refuse, with a
 *     null result and nothing changed: a node still linked into a tree, a
 *     node on another allocator than the container's, a container that is
 *     neither an array nor an object (add functions), and a node that is
 *     the container or holds it ("JSON: Add the Same Object." at error
 *     level). So a tree can never hold a cycle or a node twice.
 *  3. Detach functions hand a child back to the caller as a new root.
 *
 * Nesting: trees are parsed, printed, copied, compared and patched to a
 * depth of 512 nested arrays and objects; deeper ones are refused with the
 * failure value.
 *
 * Threads: one thread per tree and allocator. Nothing is shared between
 * trees, so separate trees may be used by separate threads.
 *
 * Log lines: parse and copy failures log "JSON: Parse JSON Text Failed @
 * <text>." and "JSON: Duplicate JSON Object Failed @ ." at error level;
 * memory failures "JSON: Out of Memory.".
 */
#ifndef RZ_JSON_H
#define RZ_JSON_H

#include "rz/alloc.h"

RZ_BEGIN_DECLS

typedef struct RZ_JSON RZ_JSON;

/* Public type codes (RZ_JSON_TypeOf, RZ_JSON_ForceType). */
enum {
    RZ_JSON_TYPE_INVALID = -1, /* a null node, or a node of no public type */
    RZ_JSON_TYPE_NULL = 0,
    RZ_JSON_TYPE_BOOLEAN = 1,
    RZ_JSON_TYPE_NUMBER = 2,
    RZ_JSON_TYPE_STRING = 3,
    RZ_JSON_TYPE_ARRAY = 4,
    RZ_JSON_TYPE_OBJECT = 5
};

/* ---- Parsing, copying, freeing ---- */

/* The root of a new tree, or null. The parser is lenient: bytes 1..32 are
 * white space, text after the first value is ignored, an unterminated
 * string ends with the text. */
RZ_API RZ_JSON* RZ_JSON_Parse(RZ_Alloc* Alloctr, const char* text);
/* A deep copy on Alloctr (which may differ from the node's), or null. */
RZ_API RZ_JSON* RZ_JSON_Duplicate(RZ_Alloc* Alloctr, const RZ_JSON* node);
/* Deletes *node_r with everything it owns and sets *node_r to null: 0, or
 * -1 for a null address or handle. A node still inside a tree is unlinked
 * from its container first. */
RZ_API int RZ_JSON_Free(RZ_JSON** node_r);
/* The allocator the node lives on (null for a null node). */
RZ_API RZ_Alloc* RZ_JSON_Allocator(const RZ_JSON* node);

/* ---- Reading ---- */

RZ_API int RZ_JSON_TypeOf(const RZ_JSON* node);
/* The member name inside an object, else null. */
RZ_API const char* RZ_JSON_KeyOf(const RZ_JSON* node);
/* 1 or 0 for a boolean node, else def. */
RZ_API int RZ_JSON_GetBoolean(const RZ_JSON* node, int def);
/* The value of a number node, else def. */
RZ_API double RZ_JSON_GetNumber(const RZ_JSON* node, double def);
/* The text of a string node (valid while the node lives), else def. */
RZ_API const char* RZ_JSON_GetString(const RZ_JSON* node, const char* def);
/* Number of children of the node (arrays and objects alike; a node whose
 * kind RZ_JSON_ForceType changed keeps its children); a null node is an
 * argument check with result 0. */
RZ_API int RZ_JSON_ArraySize(const RZ_JSON* Array);
/* The child at index (0 or below: the first), null past the end. */
RZ_API RZ_JSON* RZ_JSON_ArrayOf(const RZ_JSON* node, int index);
/* For an array or object, the first child whose key equals name exactly
 * (IndexOfCaseName: ASCII letters without regard to case); else null. */
RZ_API RZ_JSON* RZ_JSON_IndexOfName(const RZ_JSON* node, const char* name);
RZ_API RZ_JSON* RZ_JSON_IndexOfCaseName(const RZ_JSON* node, const char* name);
/* The containing node, null for a root. */
RZ_API RZ_JSON* RZ_JSON_Parent(const RZ_JSON* node);
/* The next sibling, or null. */
RZ_API RZ_JSON* RZ_JSON_NextItem(const RZ_JSON* node);

/* ---- Creating: a new root on Alloctr, or null ---- */

RZ_API RZ_JSON* RZ_JSON_CreateNull(RZ_Alloc* Alloctr);
RZ_API RZ_JSON* RZ_JSON_CreateBoolean(RZ_Alloc* Alloctr, int flag);
RZ_API RZ_JSON* RZ_JSON_CreateNumber(RZ_Alloc* Alloctr, double value);
/* A copy of text; a null text gives null. */
RZ_API RZ_JSON* RZ_JSON_CreateString(RZ_Alloc* Alloctr, const char* text);
RZ_API RZ_JSON* RZ_JSON_CreateArray(RZ_Alloc* Alloctr);
RZ_API RZ_JSON* RZ_JSON_CreateObject(RZ_Alloc* Alloctr);
/* Arrays of count numbers or texts; null when any element fails. */
RZ_API RZ_JSON* RZ_JSON_CreateIntArray(RZ_Alloc* Alloctr, const int* ints, int count);
RZ_API RZ_JSON* RZ_JSON_CreateFloatArray(RZ_Alloc* Alloctr, const float* floats, int count);
RZ_API RZ_JSON* RZ_JSON_CreateDFloatArray(RZ_Alloc* Alloctr, const double* doubles, int count);
RZ_API RZ_JSON* RZ_JSON_CreateStringArray(RZ_Alloc* Alloctr, const char* const* texts, int count);

/* ---- Adding (see Ownership above for what is refused) ---- */

/* Appends item; returns it. */
RZ_API RZ_JSON* RZ_JSON_AddItemToArray(RZ_JSON* container, RZ_JSON* item);
/* Gives item a copy of name as key and appends it; returns the first
 * child with that name, which is item unless the name was taken before. */
RZ_API RZ_JSON* RZ_JSON_AddItemToObject(RZ_JSON* container, const char* name, RZ_JSON* item);
/* Create a value on the container's allocator and add it as above (the
 * value is released when adding fails); a null text adds nothing. */
RZ_API RZ_JSON* RZ_JSON_AddNullToObject(RZ_JSON* container, const char* name);
RZ_API RZ_JSON* RZ_JSON_AddBooleanToObject(RZ_JSON* container, const char* name, int flag);
RZ_API RZ_JSON* RZ_JSON_AddNumberToObject(RZ_JSON* container, const char* name, double value);
RZ_API RZ_JSON* RZ_JSON_AddStringToObject(RZ_JSON* container, const char* name, const char* text);

/* ---- Removing and replacing ---- */

/* Unlinks the child at index (0 or below: the first) and returns it as a
 * root; null when the node is not an array or has no such child. */
RZ_API RZ_JSON* RZ_JSON_DetachItemFromArray(RZ_JSON* Array, int index);
/* Unlinks and deletes that child: 0 (also when there is none), or -1 when
 * the node is null or not an array. */
RZ_API int RZ_JSON_DropItemFromArray(RZ_JSON* Array, int index);
/* Unlinks the first child whose key equals name exactly and returns it as
 * a root; null when there is none. */
RZ_API RZ_JSON* RZ_JSON_DetachItemFromObject(RZ_JSON* node, const char* name);
/* Unlinks and deletes that child: 0 (also when there is none), or -1 for
 * a null argument. */
RZ_API int RZ_JSON_DropItemFromObject(RZ_JSON* node, const char* name);
/* Puts item in the place of the child at index (0 or below: the first)
 * and deletes the old child; returns item. Null, with item still the
 * caller's, when there is no such child or item is refused. */
RZ_API RZ_JSON* RZ_JSON_SetItemInArray(RZ_JSON* node, int index, RZ_JSON* item);
/* The same for the first child whose key equals name exactly; item gets a
 * copy of name. Null for a null or empty name. */
RZ_API RZ_JSON* RZ_JSON_SetItemInObject(RZ_JSON* node, const char* name, RZ_JSON* item);
/* node takes over item's value (kind, text, number, children) and keeps
 * its key, container and place; item is consumed. Returns node, or null
 * (item still the caller's) when item is refused. */
RZ_API RZ_JSON* RZ_JSON_SetItem(RZ_JSON* node, RZ_JSON* item);
/* Sets the node's kind by public type code (boolean becomes false); values
 * and children stay. 0, or -1 for a null node or a code outside 0..5. */
RZ_API int RZ_JSON_ForceType(RZ_JSON* node, int type);

/* ---- Text forms ---- */

/* Prints the node (formatted: members on their own lines, tabs) and keeps
 * the text in the node until the next call on it or its deletion; the
 * previous text is released first. Null when printing fails. */
RZ_API const char* RZ_JSON_Stringify(RZ_JSON* node, int formatted);
/* Prints into buffer, cut to size - 1 characters and terminated; returns
 * the full length of the text, or -1 (null node or buffer, size <= 0, a
 * failed print). */
RZ_API int RZ_JSON_StringifyV2(const RZ_JSON* node, int formatted, char* buffer, int size);
/* As StringifyV2, storing the full length through size_r (whose value on
 * entry is the buffer's size): 0, or -1. A cut text still gives 0: compare
 * the stored length with the size. */
RZ_API int RZ_JSON_ToText(const RZ_JSON* node, int formatted, char* buffer, int* size_r);
/* Writes a script assignment "var <name>=<value>;" into buffer and
 * returns its length; -1 for a null node or buffer, size <= 0, a name that
 * is not a script identifier, a tree nested too deeply, or a text that
 * does not fit size - 1 bytes (the buffer then holds an empty text).
 * name defaults to "obj". Numbers are written as the low 32 bits of their
 * value truncated toward zero ("%u"; NaN and infinities as 0). Strings are
 * single-quoted with backslash, quote, CR, LF, U+2028, U+2029 and control
 * bytes escaped and "<" written as \x3c, so no value can end the string or
 * a surrounding <script> element; member names that are not identifiers
 * are quoted the same way. */
RZ_API int RZ_JSON_ToJSVar(const RZ_JSON* node, const char* name, char* buffer, int size);
/* Strips white space and // and slash-star comments outside strings, in
 * place: 0, or -1 for a null text. */
RZ_API int RZ_JSON_Vacuum(char* text);

/* ---- Paths ----
 * A path has fewer than 1024 characters: "$" (the node itself) followed by
 * steps: ".name", "['name']" or "[\"name\"]", "[index]" and, for single
 * nodes, "[(@.length-N)]" (the N-th item from the end). Names begin with
 * "$", a letter or "_". Spaces outside quotes are ignored. A step that
 * fails logs two error-level lines: "JSON: <reason>, Locate '<step>', "
 * and a caret under the step. */

/* The node at the path, or null. */
RZ_API RZ_JSON* RZ_JSON_QueryPath(RZ_JSON* Obj, const char* jpath);
/* Builds what is missing on the way (objects for names; for an index,
 * zeros up to it and an object in its place; a node of the wrong kind is
 * emptied and turned into an object or array), then the node at the path
 * takes over Item's value as RZ_JSON_SetItem does and is returned. Null
 * when the walk fails or Item is refused (Item then stays the caller's). */
RZ_API RZ_JSON* RZ_JSON_ApplyPath(RZ_JSON* Obj, const char* jpath, RZ_JSON* Item);
/* Unlinks and deletes the node at the path: 0, or -1 (not found, the path
 * names Obj itself, a failed check). */
RZ_API int RZ_JSON_DropPath(RZ_JSON* Obj, const char* jpath);
/* A new array on Obj's allocator holding copies of every node the pattern
 * matches, in order; Obj is not changed. Beyond the single-node steps:
 * "*" and "[*]" (all children), ".." (deep scan) and filters
 * "[?(@.key<op>value)]" with ==, !=, === and !==, or "[?(@.key)]"
 * (exists, not null, not ""). Index steps and unknown forms give an empty
 * array, as does running out of memory ("JSON: Out of Memory"). Null only
 * for a failed check or when not even the empty array can be made. */
RZ_API RZ_JSON* RZ_JSON_QueryCollection(RZ_JSON* Obj, const char* jpath);

/* ---- Merge patches (RFC 7396) ---- */

/* Applies patch to target and returns the result, which may be a new root
 * (the old target is then deleted): a patch that is not an object replaces
 * the target; object members replace, add or (null) delete members,
 * recursively; patched members move to the end of their object. The patch
 * is only read; the result lives on the target's allocator. On a memory
 * failure the result holds what was patched so far. Null, with target
 * unchanged and still the caller's, for a null argument or a patch nested
 * too deeply. */
RZ_API RZ_JSON* RZ_JSON_MergePatch(RZ_JSON* target, const RZ_JSON* patch);
/* A new merge patch on Alloctr that turns from into to, or null when the
 * two are equal, an argument is null, a tree is nested too deeply or
 * memory runs out. Both trees get their object members sorted by key (ASCII
 * case ignored). Writes trace lines to standard output while it works. */
RZ_API RZ_JSON* RZ_JSON_CreatePatch(RZ_Alloc* Alloctr, RZ_JSON* from, RZ_JSON* to);

RZ_END_DECLS

#endif
