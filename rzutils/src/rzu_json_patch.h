/*
 * JSON merge patch utilities (RFC 7396) behind RZ_JSON_MergePatch and
 * RZ_JSON_CreatePatch: applying, generating, deep comparison and the sort
 * of object members by key. Internal to RzUtils.
 *
 * Recursion follows the nesting of the trees; callers refuse trees nested
 * deeper than JSON_MAX_DEPTH first (JSON_deeperThan), and the comparison
 * stops there by itself.
 */
#ifndef RZU_JSON_PATCH_H
#define RZU_JSON_PATCH_H

#include "rzu_json_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Applies patch to target (a node of its own or inside a tree) in place:
 * target keeps its identity, key and place and takes the patched value.
 * New nodes come from target's allocator; patch is only read and must not
 * share nodes with target. Returns target. On a memory failure the patch
 * is applied as far as it went and *failed is set. */
JSON* JSONUtils_mergePatch(JSON* target, const JSON* patch, int* failed);

/* A new patch on Alloctr turning from into to; null when the two objects
 * do not differ (or on a memory failure, which sets *failed). Sorts the
 * members of every object pair it visits in both trees. Writes a trace
 * line "\r\n--  @  <file>:<line> \r\n\r\n" to standard output before each
 * member step and once at the end of each object pair. */
JSON* JSONUtils_generateMergePatch(RZ_Alloc* Alloctr, JSON* from, JSON* to, int* failed);

/* 0 when the trees are equal, else the first difference found in order:
 * -1 type words differ, -2 numbers differ (integer or double value), -3
 * texts differ, -4 array lengths differ, -5 member counts differ, -6 keys
 * differ. Objects are compared member by member after both member lists
 * are sorted in place (JSONUtils_sortList), keys with ASCII case ignored. */
int JSONUtils_compare(JSON* a, JSON* b);

/* As JSONUtils_compare, but keys must match exactly. */
int JSONUtils_compareExact(JSON* a, JSON* b);

/* Sorts a member list by key (JSONUtils_compareKeys) and returns its new
 * first member; a list whose keys already rise strictly is left as it is.
 * Of two members with equal keys, the later one ends up first. The caller
 * sets its container's child to the result. */
JSON* JSONUtils_sortList(JSON* first);

/* Byte comparison after lower-casing ASCII letters; two null keys are
 * equal, one null key differs from anything. */
int JSONUtils_compareKeys(const char* a, const char* b);

#ifdef __cplusplus
}
#endif

#endif
