/*
 * JSON merge patches (RFC 7396): apply, generate, compare, sort.
 *
 * Applying works in place: a member that the patch replaces takes the new
 * value by swapping (JSON_swapNode), so the node a caller holds, and its
 * place in a tree, stay valid, and a memory failure leaves every member
 * either patched or as it was, never lost.
 *
 * Generating sorts both member lists by key with ASCII case ignored and
 * walks them together. Keys that differ only in case sort next to each
 * other but are different members, so inside such a run members are paired
 * by exact key (the k-th member of a key in one list with the k-th of the
 * same key in the other); and whether two values differ is decided with
 * exact keys too. With case-insensitive pairing a patch could name a
 * member twice ("C":1 then "C":null) or miss a change inside a nested
 * object, and then fail to turn from into to.
 */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "rzu_check.h"
#include "rzu_json_patch.h"

int JSONUtils_compareKeys(const char* a, const char* b) {
    if (a == NULL || b == NULL) {
        return a == b ? 0 : (a == NULL ? -1 : 1);
    }
    return JSON_strcasecmp(a, b);
}

static int keys_equal(const char* a, const char* b) {
    return (a == NULL || b == NULL) ? a == b : strcmp(a, b) == 0;
}

static int rises_strictly(const JSON* first) {
    for (const JSON* c = first; c != NULL && c->next != NULL; c = c->next) {
        if (JSONUtils_compareKeys(c->key, c->next->key) >= 0) {
            return 0;
        }
    }
    return 1;
}

static JSON* merge_lists(JSON* left, JSON* right) {
    JSON* head = NULL;
    JSON* tail = NULL;
    while (left != NULL || right != NULL) {
        JSON* take;
        if (right == NULL || (left != NULL && JSONUtils_compareKeys(left->key, right->key) < 0)) {
            take = left;
            left = left->next;
        } else {
            take = right;
            right = right->next;
        }
        take->prev = tail;
        take->next = NULL;
        if (tail == NULL) {
            head = take;
        } else {
            tail->next = take;
        }
        tail = take;
    }
    return head;
}

JSON* JSONUtils_sortList(JSON* first) {
    if (first == NULL || first->next == NULL || rises_strictly(first)) {
        return first;
    }
    int n = 0;
    for (JSON* c = first; c != NULL; c = c->next) {
        ++n;
    }
    JSON* middle = first;
    for (int i = 1; i < n / 2; ++i) {
        middle = middle->next;
    }
    JSON* second = middle->next;
    middle->next = NULL;
    second->prev = NULL;
    first = JSONUtils_sortList(first);
    second = JSONUtils_sortList(second);
    JSON* head = merge_lists(first, second);
    head->prev = NULL;
    return head;
}

static void sort_members(JSON* object) {
    object->child = JSONUtils_sortList(object->child);
}

static int count_children(const JSON* node) {
    int n = 0;
    for (const JSON* c = node->child; c != NULL; c = c->next) {
        ++n;
    }
    return n;
}

static int compare(JSON* a, JSON* b, int exactKeys, int nesting) {
    if (a->type != b->type) {
        return -1;
    }
    switch (a->type & JSON_TypeMask) {
        case JSON_Number:
            /* Two NaNs are the same value here (both print as null). */
            if (isnan(a->numValue) && isnan(b->numValue)) {
                return a->intValue != b->intValue ? -2 : 0;
            }
            return (a->intValue != b->intValue || a->numValue != b->numValue) ? -2 : 0;
        case JSON_String:
            if (a->strValue == NULL || b->strValue == NULL) {
                return a->strValue == b->strValue ? 0 : -3;
            }
            return strcmp(a->strValue, b->strValue) != 0 ? -3 : 0;
        case JSON_Array:
        case JSON_Object:
            break;
        default:
            return 0;
    }
    if (++nesting > JSON_MAX_DEPTH) {
        return -1; /* too deep to tell; never called so by the library */
    }
    int object = (a->type & JSON_TypeMask) == JSON_Object;
    if (count_children(a) != count_children(b)) {
        return object ? -5 : -4;
    }
    if (object) {
        sort_members(a);
        sort_members(b);
    }
    for (JSON *x = a->child, *y = b->child; x != NULL; x = x->next, y = y->next) {
        if (object && (exactKeys ? !keys_equal(x->key, y->key)
                                 : JSONUtils_compareKeys(x->key, y->key) != 0)) {
            return -6;
        }
        int result = compare(x, y, exactKeys, nesting);
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

int JSONUtils_compare(JSON* a, JSON* b) {
    if (a == NULL || b == NULL) {
        return a == b ? 0 : -1;
    }
    return compare(a, b, 0, 0);
}

int JSONUtils_compareExact(JSON* a, JSON* b) {
    if (a == NULL || b == NULL) {
        return a == b ? 0 : -1;
    }
    return compare(a, b, 1, 0);
}

/* ---- Apply ---- */

static JSON* merge(JSON* target, const JSON* patch, RZ_Alloc* a, int* failed) {
    if (JSON_kind(patch) != JSON_Object) {
        JSON* copy = JSON_duplicate(a, patch);
        if (copy == NULL) {
            *failed = 1;
            return target;
        }
        if (target == NULL) {
            return copy;
        }
        JSON_swapNode(target, copy);
        return target;
    }
    if (target == NULL || JSON_kind(target) != JSON_Object) {
        JSON* fresh = JSON_createObject(a);
        if (fresh == NULL) {
            *failed = 1;
            return target;
        }
        if (target == NULL) {
            target = fresh;
        } else {
            JSON_swapNode(target, fresh);
        }
    }
    for (const JSON* m = patch->child; m != NULL; m = m->next) {
        if (m->key == NULL) {
            continue; /* a member without a name names nothing to patch */
        }
        if (JSON_kind(m) == JSON_NULL) {
            JSON* gone = JSON_getObjectItem(target, m->key);
            if (gone != NULL) {
                JSON_unlink(target, gone);
                JSON_delete(gone);
            }
            continue;
        }
        char* key = a->strdup(a, m->key);
        if (key == NULL) {
            JSON_outOfMemory();
            *failed = 1;
            continue;
        }
        JSON* old = JSON_getObjectItem(target, m->key);
        if (old != NULL) {
            JSON_unlink(target, old);
        }
        JSON* result = merge(old, m, a, failed);
        if (result == NULL) {
            a->freep(a, key);
            continue;
        }
        a->freep(a, result->key);
        result->key = key;
        JSON_linkLast(target, result);
    }
    return target;
}

JSON* JSONUtils_mergePatch(JSON* target, const JSON* patch, int* failed) {
    return merge(target, patch, target->allocator, failed);
}

/* ---- Generate ---- */

static const char* source_name(void) {
    const char* slash = strrchr(__FILE__, '/');
    return slash != NULL ? slash + 1 : __FILE__;
}

#define TRACE() printf("\r\n--  @  %s:%d \r\n\r\n", source_name(), __LINE__)

typedef struct Generator {
    RZ_Alloc* a;
    int* failed;
} Generator;

static JSON* generate(Generator* g, JSON* from, JSON* to);

/* Adds value to patch under key; a null value means a failure before. */
static void patch_put(Generator* g, JSON* patch, const char* key, JSON* value) {
    if (value == NULL) {
        return;
    }
    g->a->freep(g->a, value->key); /* a copied member brings its own */
    value->key = NULL;
    if (key != NULL) {
        value->key = g->a->strdup(g->a, key);
        if (value->key == NULL) {
            JSON_outOfMemory();
            *g->failed = 1;
            JSON_delete(value);
            return;
        }
    }
    JSON_linkLast(patch, value);
}

static JSON* null_node(Generator* g) {
    JSON* node = JSON_createNull(g->a);
    if (node == NULL) {
        *g->failed = 1;
    }
    return node;
}

static JSON* copy_of(Generator* g, const JSON* node) {
    JSON* copy = JSON_duplicate(g->a, node);
    if (copy == NULL) {
        *g->failed = 1;
    }
    return copy;
}

/* The patch entry for a member found in both lists. */
static void pair(Generator* g, JSON* patch, JSON* x, JSON* y) {
    if (compare(x, y, 1, 0) == 0) {
        return;
    }
    if (JSON_kind(x) == JSON_Object && JSON_kind(y) == JSON_Object) {
        /* Null when the members only differ in order after all. */
        patch_put(g, patch, y->key, generate(g, x, y));
    } else {
        patch_put(g, patch, y->key, copy_of(g, y));
    }
}

/* The k-th member (from first, at most end) with exactly this key. */
static JSON* nth_with_key(JSON* first, const JSON* end, const char* key, int k) {
    for (JSON* c = first; c != end; c = c->next) {
        if (keys_equal(c->key, key) && k-- == 0) {
            return c;
        }
    }
    return NULL;
}

static int rank_of(const JSON* first, const JSON* member) {
    int k = 0;
    for (const JSON* c = first; c != member; c = c->next) {
        k += keys_equal(c->key, member->key);
    }
    return k;
}

static const JSON* run_end(const JSON* first) {
    const JSON* c = first;
    while (c != NULL && JSONUtils_compareKeys(c->key, first->key) == 0) {
        c = c->next;
    }
    return c;
}

static JSON* generate(Generator* g, JSON* from, JSON* to) {
    if (to == NULL) {
        return null_node(g);
    }
    if (JSON_kind(from) != JSON_Object || JSON_kind(to) != JSON_Object) {
        return copy_of(g, to);
    }
    sort_members(from);
    sort_members(to);
    JSON* patch = JSON_createObject(g->a);
    if (patch == NULL) {
        *g->failed = 1;
        return NULL;
    }
    JSON* f = from->child;
    JSON* t = to->child;
    while (f != NULL || t != NULL) {
        TRACE();
        int c = f == NULL ? 1 : t == NULL ? -1 : JSONUtils_compareKeys(f->key, t->key);
        if (c < 0) {
            patch_put(g, patch, f->key, null_node(g));
            f = f->next;
        } else if (c > 0) {
            patch_put(g, patch, t->key, copy_of(g, t));
            t = t->next;
        } else {
            const JSON* fEnd = run_end(f);
            const JSON* tEnd = run_end(t);
            for (JSON* x = f; x != fEnd; x = x->next) {
                JSON* y = nth_with_key(t, tEnd, x->key, rank_of(f, x));
                if (y != NULL) {
                    pair(g, patch, x, y);
                } else {
                    patch_put(g, patch, x->key, null_node(g));
                }
            }
            for (JSON* y = t; y != tEnd; y = y->next) {
                if (nth_with_key(f, fEnd, y->key, rank_of(t, y)) == NULL) {
                    patch_put(g, patch, y->key, copy_of(g, y));
                }
            }
            f = (JSON*)fEnd;
            t = (JSON*)tEnd;
        }
    }
    TRACE();
    if (patch->child == NULL) {
        JSON_delete(patch);
        return NULL;
    }
    return patch;
}

JSON* JSONUtils_generateMergePatch(RZ_Alloc* Alloctr, JSON* from, JSON* to, int* failed) {
    Generator g = {Alloctr, failed};
    JSON* patch = generate(&g, from, to);
    fflush(stdout);
    return patch;
}

/* ---- Exports ---- */

RZ_JSON* RZ_JSON_MergePatch(RZ_JSON* target, const RZ_JSON* patch) {
    if (target == NULL || patch == NULL || JSON_deeperThan(patch, JSON_MAX_DEPTH)) {
        return NULL;
    }
    /* A patch that shares nodes with the target would change under the
     * walk that reads it: apply a copy instead. */
    JSON* own = NULL;
    if (JSON_holds(patch, target) || JSON_holds(target, patch)) {
        own = JSON_duplicate(target->allocator, patch);
        if (own == NULL) {
            return NULL;
        }
        patch = own;
    }
    int failed = 0;
    JSON* result = JSONUtils_mergePatch(target, patch, &failed);
    JSON_delete(own);
    return result;
}

RZ_JSON* RZ_JSON_CreatePatch(RZ_Alloc* Alloctr, RZ_JSON* from, RZ_JSON* to) {
    if (Alloctr == NULL || from == NULL || to == NULL || JSON_deeperThan(from, JSON_MAX_DEPTH) ||
        JSON_deeperThan(to, JSON_MAX_DEPTH)) {
        return NULL;
    }
    if (JSON_kind(from) != JSON_Object || JSON_kind(to) != JSON_Object) {
        /* Not two objects: the patch is to itself, unless nothing differs. */
        if (compare(from, to, 1, 0) == 0) {
            return NULL;
        }
        return JSON_duplicate(Alloctr, to);
    }
    /* Trees that share nodes would be re-sorted under the walk: generate
     * from a copy of to instead. */
    JSON* own = NULL;
    if (JSON_holds(from, to) || JSON_holds(to, from)) {
        own = JSON_duplicate(to->allocator, to);
        if (own == NULL) {
            return NULL;
        }
        to = own;
    }
    int failed = 0;
    JSON* patch = JSONUtils_generateMergePatch(Alloctr, from, to, &failed);
    JSON_delete(own);
    if (failed) {
        JSON_delete(patch);
        return NULL;
    }
    return patch;
}
