/*
 * Exported JSON functions: parsing, copying, freeing, typed reads and
 * creation. They wrap the JSON core (rzu_json.h); the editing functions
 * are in json_edit.c, the text forms in json_text.c.
 */
#include <string.h>

#include "rzu_check.h"
#include "rzu_json_api.h"

/* Climbs the parent links from node, counting node itself, so a node holds itself and a null node
   gives 0. JSON_acceptableItem passes the item as holder, which refuses a link that would close a
   cycle. */
int JSON_holds(const JSON* holder, const JSON* node) {
    for (const JSON* p = node; p != NULL; p = p->parent) {
        if (p == holder) {
            return 1;
        }
    }
    return 0;
}

/* Checks nothing itself; RZ_JSON_AddItemToArray and RZ_JSON_AddItemToObject run
   JSON_acceptableItem first. The parent link set here is what JSON_holds climbs and what
   RZ_JSON_Free uses to detach. */
void JSON_linkLast(JSON* container, JSON* item) {
    JSON_addItemToArray(container, item);
    item->parent = container;
}

/* Frees nothing: the child keeps its key and its own children and becomes a lone root. Taking b
   out of [a, b, c] leaves a->next at c and c->prev at a. */
void JSON_unlink(JSON* container, JSON* child) {
    if (child->prev != NULL) {
        child->prev->next = child->next;
    } else if (container != NULL && container->child == child) {
        /* A first child has no prev, so the container's head pointer must move on instead. */
        container->child = child->next;
    }
    if (child->next != NULL) {
        child->next->prev = child->prev;
    }
    /* A stale next would let a later delete of this child run on into its former siblings. */
    child->next = NULL;
    child->prev = NULL;
    child->parent = NULL;
}

/* Only containers add a level. For [[1]] with limit 1, the outer array raises nesting to 1 and
   passes, then the inner one raises it to 2 and the answer is 1. Stopping there also bounds the
   recursion by limit, not by the tree's real depth. */
static int deeper(const JSON* node, int nesting, int limit) {
    if (!JSON_isContainer(node)) {
        return 0;
    }
    if (++nesting > limit) {
        return 1;
    }
    for (const JSON* c = node->child; c != NULL; c = c->next) {
        if (deeper(c, nesting, limit)) {
            return 1;
        }
    }
    return 0;
}

int JSON_deeperThan(const JSON* node, int limit) {
    return node != NULL && deeper(node, 0, limit);
}

/* Empties the value but leaves type, key and tree links alone. A reference node does not own its
   children or string, so for it the pointers are only dropped. */
void JSON_clearValue(JSON* node) {
    if ((node->type & JSON_IsReference) == 0) {
        JSON_delete(node->child);
        node->allocator->freep(node->allocator, node->strValue);
    }
    node->child = NULL;
    node->strValue = NULL;
    node->intValue = 0;
    node->numValue = 0;
}

/* At most 15 characters of text, for the failure lines. */
static const char* excerpt_at(const char* at) {
    /* Passing null for a %s is undefined, and JSON_parse leaves the position null when it fails
       before reading any text. */
    return at != NULL ? at : "";
}

/* For {"a":x} the logged excerpt is x}, where the value was expected. Text after the first
   complete value is not examined, so "1 2" yields the number 1. */
RZ_JSON* RZ_JSON_Parse(RZ_Alloc* Alloctr, const char* text) {
    JSON* root = JSON_parse(Alloctr, text);
    if (root == NULL) {
        rzu_log_line(RZ_LOG_ERROR, "%s: %s @ %.15s.", "JSON", "Parse JSON Text Failed",
                     excerpt_at(JSON_getErrorPos()));
    }
    return root;
}

RZ_JSON* RZ_JSON_Duplicate(RZ_Alloc* Alloctr, const RZ_JSON* node) {
    JSON* copy = JSON_duplicate(Alloctr, node);
    if (copy == NULL) {
        /* No excerpt: the parser's last error position may point into a
         * text that no longer exists. */
        rzu_log_line(RZ_LOG_ERROR, "%s: %s @ %.15s.", "JSON", "Duplicate JSON Object Failed", "");
    }
    return copy;
}

/* Clears only the caller's variable; other pointers into the subtree dangle afterwards. Returns -1
   when there is nothing to free. */
int RZ_JSON_Free(RZ_JSON** node_r) {
    if (node_r == NULL || *node_r == NULL) {
        return -1;
    }
    JSON* node = *node_r;
    *node_r = NULL;
    /* A node inside a tree leaves it first; deleting it in place would
     * leave its container pointing at freed memory and take its later
     * siblings with it. */
    if (node->parent != NULL) {
        JSON_unlink(node->parent, node);
    }
    JSON_delete(node);
    return 0;
}

RZ_Alloc* RZ_JSON_Allocator(const RZ_JSON* node) {
    return node != NULL ? node->allocator : NULL;
}

int RZ_JSON_TypeOf(const RZ_JSON* node) {
    if (node == NULL) {
        return RZ_JSON_TYPE_INVALID;
    }
    /* The whole type word: a reference node has no public type. */
    switch (node->type) {
        case JSON_False:
        case JSON_True:
            return RZ_JSON_TYPE_BOOLEAN;
        case JSON_NULL:
            return RZ_JSON_TYPE_NULL;
        case JSON_Number:
            return RZ_JSON_TYPE_NUMBER;
        case JSON_String:
            return RZ_JSON_TYPE_STRING;
        case JSON_Array:
            return RZ_JSON_TYPE_ARRAY;
        case JSON_Object:
            return RZ_JSON_TYPE_OBJECT;
        /* With JSON_IsReference or another extra bit set, the word equals none of the cases above. */
        default:
            return RZ_JSON_TYPE_INVALID;
    }
}

const char* RZ_JSON_KeyOf(const RZ_JSON* node) {
    return node != NULL ? node->key : NULL;
}

int RZ_JSON_GetBoolean(const RZ_JSON* node, int def) {
    /* RZ_JSON_TypeOf also covers a null node, so the typed getters need no null test of their own.
       Nothing is converted: the number 1 gives def here. */
    if (RZ_JSON_TypeOf(node) != RZ_JSON_TYPE_BOOLEAN) {
        return def;
    }
    return node->type == JSON_True ? 1 : 0;
}

double RZ_JSON_GetNumber(const RZ_JSON* node, double def) {
    return RZ_JSON_TypeOf(node) == RZ_JSON_TYPE_NUMBER ? node->numValue : def;
}

const char* RZ_JSON_GetString(const RZ_JSON* node, const char* def) {
    /* strValue can be null on a string node, for example after RZ_JSON_ForceType turns a number
       into a string, since that changes only the type. The text returned otherwise still belongs
       to the node. */
    if (RZ_JSON_TypeOf(node) != RZ_JSON_TYPE_STRING || node->strValue == NULL) {
        return def;
    }
    return node->strValue;
}

int RZ_JSON_ArraySize(const RZ_JSON* Array) {
    RZ_EXPECT(RZ_NULL != Array, 0);
    /* Every node's children count, as ArrayOf reaches them: a container
     * whose kind ForceType changed keeps its children. */
    int n = 0;
    for (const JSON* c = Array->child; c != NULL; c = c->next) {
        ++n;
    }
    return n;
}

/* Walks from the first child, so for [a, b] index 1 gives b and index 2 gives NULL. To visit a
   whole list, RZ_JSON_NextItem avoids restarting the walk for every index. */
RZ_JSON* RZ_JSON_ArrayOf(const RZ_JSON* node, int index) {
    if (node == NULL) {
        return NULL;
    }
    JSON* c = node->child;
    while (c != NULL && index > 0) {
        c = c->next;
        --index;
    }
    return c;
}

static JSON* find_name(const JSON* node, const char* name, int ignoreCase) {
    if (!JSON_isContainer(node) || name == NULL) {
        return NULL;
    }
    for (JSON* c = node->child; c != NULL; c = c->next) {
        /* Array elements normally have no key, and strcmp must not see a null. */
        if (c->key == NULL) {
            continue;
        }
        if (ignoreCase ? JSON_strcasecmp(c->key, name) == 0 : strcmp(c->key, name) == 0) {
            /* With duplicate keys the earliest child wins. */
            return c;
        }
    }
    return NULL;
}

RZ_JSON* RZ_JSON_IndexOfName(const RZ_JSON* node, const char* name) {
    return find_name(node, name, 0);
}

RZ_JSON* RZ_JSON_IndexOfCaseName(const RZ_JSON* node, const char* name) {
    return find_name(node, name, 1);
}

RZ_JSON* RZ_JSON_Parent(const RZ_JSON* node) {
    return node != NULL ? node->parent : NULL;
}

RZ_JSON* RZ_JSON_NextItem(const RZ_JSON* node) {
    return node != NULL ? node->next : NULL;
}

/* As with the other makers, pass the target container's allocator (see RZ_JSON_Allocator) if the
   node is to be added to a tree: JSON_acceptableItem refuses an item from a different one. */
RZ_JSON* RZ_JSON_CreateNull(RZ_Alloc* Alloctr) {
    return JSON_createNull(Alloctr);
}

RZ_JSON* RZ_JSON_CreateBoolean(RZ_Alloc* Alloctr, int flag) {
    return flag ? JSON_createTrue(Alloctr) : JSON_createFalse(Alloctr);
}

RZ_JSON* RZ_JSON_CreateNumber(RZ_Alloc* Alloctr, double value) {
    return JSON_createNumber(Alloctr, value);
}

RZ_JSON* RZ_JSON_CreateString(RZ_Alloc* Alloctr, const char* text) {
    return JSON_createString(Alloctr, text);
}

RZ_JSON* RZ_JSON_CreateArray(RZ_Alloc* Alloctr) {
    return JSON_createArray(Alloctr);
}

RZ_JSON* RZ_JSON_CreateObject(RZ_Alloc* Alloctr) {
    return JSON_createObject(Alloctr);
}

/* The core gets pointer and count exactly as given, as in the three array makers below, so the
   caller must make count match the buffer. */
RZ_JSON* RZ_JSON_CreateIntArray(RZ_Alloc* Alloctr, const int* ints, int count) {
    return JSON_createIntArray(Alloctr, ints, count);
}

RZ_JSON* RZ_JSON_CreateFloatArray(RZ_Alloc* Alloctr, const float* floats, int count) {
    return JSON_createFloatArray(Alloctr, floats, count);
}

RZ_JSON* RZ_JSON_CreateDFloatArray(RZ_Alloc* Alloctr, const double* doubles, int count) {
    return JSON_createDoubleArray(Alloctr, doubles, count);
}

RZ_JSON* RZ_JSON_CreateStringArray(RZ_Alloc* Alloctr, const char* const* texts, int count) {
    return JSON_createStringArray(Alloctr, texts, count);
}
