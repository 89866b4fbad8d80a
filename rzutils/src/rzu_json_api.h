/*
 * Helpers shared by the exported JSON functions (json_api.c, json_edit.c,
 * json_text.c, json_path*.c, json_patch.c). Internal to RzUtils.
 */
#ifndef RZU_JSON_API_H
#define RZU_JSON_API_H

#include "rz/json.h"
#include "rzu_json.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The kind of a node (low 8 bits of type), or -1 for null. */
static inline int JSON_kind(const JSON* node) {
    return node != NULL ? (node->type & JSON_TypeMask) : -1;
}

static inline int JSON_isContainer(const JSON* node) {
    int kind = JSON_kind(node);
    return kind == JSON_Array || kind == JSON_Object;
}

/* 1 when the node sits in a tree (has a container or siblings). */
static inline int JSON_isLinked(const JSON* node) {
    return node->parent != NULL || node->prev != NULL || node->next != NULL;
}

/* 1 when holder is node or one of its containers: linking holder below
 * node, or giving node holder's value, would make a cycle. */
int JSON_holds(const JSON* holder, const JSON* node);

/* 1 when item may be linked below (or swapped into) node: both exist, they
 * share an allocator, item is a lone root and does not hold node (that
 * case logs "JSON: Add the Same Object."). */
int JSON_acceptableItem(const JSON* node, const JSON* item);

/* Appends item to container's child list and sets its parent. */
void JSON_linkLast(JSON* container, JSON* item);
/* Unlinks a child from its container and clears parent, prev and next. */
void JSON_unlink(JSON* container, JSON* child);

/* 1 when the tree below node nests more than limit arrays and objects
 * (the recursion stops there, so it is bounded by limit itself). */
int JSON_deeperThan(const JSON* node, int limit);

/* Empties a node for a new kind: deletes its children and text. */
void JSON_clearValue(JSON* node);

#ifdef __cplusplus
}
#endif

#endif
