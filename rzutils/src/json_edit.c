/*
 * Exported JSON editing: adding, detaching, dropping and replacing items.
 *
 * Every function that links an item into a tree first checks that the
 * link keeps the tree sound (see "Ownership" in rz/json.h): the item is a
 * lone root on the container's allocator, the container can hold it, and
 * the item is not the container or one of its containers. Only then is
 * anything changed, so a refused call leaves both trees as they were and
 * the item with its caller.
 */
#include <string.h>

#include "rzu_check.h"
#include "rzu_json_api.h"

int JSON_acceptableItem(const JSON* node, const JSON* item) {
    if (node == NULL || item == NULL || node->allocator != item->allocator) {
        return 0;
    }
    if (JSON_holds(item, node)) {
        rzu_log_line(RZ_LOG_ERROR, "JSON: Add the Same Object.");
        return 0;
    }
    return !JSON_isLinked(item);
}

/* A copy of name on the node's allocator, or null ("JSON: Out of Memory."). */
static char* copy_key(const JSON* node, const char* name) {
    char* key = node->allocator->strdup(node->allocator, name);
    if (key == NULL) {
        JSON_outOfMemory();
    }
    return key;
}

static void set_key(JSON* item, char* key) {
    item->allocator->freep(item->allocator, item->key);
    item->key = key;
}

RZ_JSON* RZ_JSON_AddItemToArray(RZ_JSON* container, RZ_JSON* item) {
    if (!JSON_isContainer(container) || !JSON_acceptableItem(container, item)) {
        return NULL;
    }
    JSON_linkLast(container, item);
    return item;
}

RZ_JSON* RZ_JSON_AddItemToObject(RZ_JSON* container, const char* name, RZ_JSON* item) {
    if (name == NULL || !JSON_isContainer(container) || !JSON_acceptableItem(container, item)) {
        return NULL;
    }
    char* key = copy_key(item, name);
    if (key == NULL) {
        return NULL;
    }
    set_key(item, key);
    JSON_linkLast(container, item);
    /* Looked up by the item's new key: name may have been the item's old
     * key, which set_key has just released. */
    return JSON_getObjectItem(container, item->key);
}

/* Adds a value made for the container; releases it when adding fails. */
static JSON* add_value(JSON* container, const char* name, JSON* value) {
    if (value == NULL) {
        return NULL;
    }
    JSON* result = RZ_JSON_AddItemToObject(container, name, value);
    if (result == NULL) {
        JSON_delete(value);
    }
    return result;
}

/* The value-adding functions check the container before making a value. */
static int can_add_to(const JSON* container, const char* name) {
    return name != NULL && JSON_isContainer(container);
}

RZ_JSON* RZ_JSON_AddNullToObject(RZ_JSON* container, const char* name) {
    if (!can_add_to(container, name)) {
        return NULL;
    }
    return add_value(container, name, JSON_createNull(container->allocator));
}

RZ_JSON* RZ_JSON_AddBooleanToObject(RZ_JSON* container, const char* name, int flag) {
    if (!can_add_to(container, name)) {
        return NULL;
    }
    RZ_Alloc* a = container->allocator;
    return add_value(container, name, flag ? JSON_createTrue(a) : JSON_createFalse(a));
}

RZ_JSON* RZ_JSON_AddNumberToObject(RZ_JSON* container, const char* name, double value) {
    if (!can_add_to(container, name)) {
        return NULL;
    }
    return add_value(container, name, JSON_createNumber(container->allocator, value));
}

RZ_JSON* RZ_JSON_AddStringToObject(RZ_JSON* container, const char* name, const char* text) {
    if (text == NULL || !can_add_to(container, name)) {
        return NULL;
    }
    return add_value(container, name, JSON_createString(container->allocator, text));
}

static JSON* child_at(const JSON* node, int index) {
    JSON* c = node->child;
    while (c != NULL && index > 0) {
        c = c->next;
        --index;
    }
    return c;
}

RZ_JSON* RZ_JSON_DetachItemFromArray(RZ_JSON* Array, int index) {
    if (JSON_kind(Array) != JSON_Array) {
        return NULL;
    }
    JSON* c = child_at(Array, index);
    if (c != NULL) {
        JSON_unlink(Array, c);
    }
    return c;
}

int RZ_JSON_DropItemFromArray(RZ_JSON* Array, int index) {
    if (JSON_kind(Array) != JSON_Array) {
        return -1;
    }
    JSON_delete(RZ_JSON_DetachItemFromArray(Array, index));
    return 0;
}

RZ_JSON* RZ_JSON_DetachItemFromObject(RZ_JSON* node, const char* name) {
    if (node == NULL || name == NULL) {
        return NULL;
    }
    JSON* c = JSON_getObjectItem(node, name);
    if (c != NULL) {
        JSON_unlink(node, c);
    }
    return c;
}

int RZ_JSON_DropItemFromObject(RZ_JSON* node, const char* name) {
    if (node == NULL || name == NULL) {
        return -1;
    }
    JSON_delete(RZ_JSON_DetachItemFromObject(node, name));
    return 0;
}

/* Puts item in old's place and deletes old. */
static void replace(JSON* node, JSON* old, JSON* item) {
    item->prev = old->prev;
    item->next = old->next;
    if (item->prev != NULL) {
        item->prev->next = item;
    } else {
        node->child = item;
    }
    if (item->next != NULL) {
        item->next->prev = item;
    }
    item->parent = node;
    old->prev = NULL;
    old->next = NULL;
    old->parent = NULL;
    JSON_delete(old);
}

/* The item is only linked when it takes a child's place: returning it
 * otherwise would leave the caller unable to tell whether it still owns
 * it. */
RZ_JSON* RZ_JSON_SetItemInArray(RZ_JSON* node, int index, RZ_JSON* item) {
    if (!JSON_acceptableItem(node, item)) {
        return NULL;
    }
    JSON* old = child_at(node, index);
    if (old == NULL) {
        return NULL;
    }
    replace(node, old, item);
    return item;
}

RZ_JSON* RZ_JSON_SetItemInObject(RZ_JSON* node, const char* name, RZ_JSON* item) {
    if (name == NULL || name[0] == '\0' || !JSON_acceptableItem(node, item)) {
        return NULL;
    }
    JSON* old = JSON_getObjectItem(node, name);
    if (old == NULL) {
        return NULL;
    }
    char* key = copy_key(item, name);
    if (key == NULL) {
        return NULL;
    }
    set_key(item, key);
    replace(node, old, item);
    return item;
}

RZ_JSON* RZ_JSON_SetItem(RZ_JSON* node, RZ_JSON* item) {
    if (!JSON_acceptableItem(node, item)) {
        return NULL;
    }
    JSON_swapNode(node, item);
    return node;
}

int RZ_JSON_ForceType(RZ_JSON* node, int type) {
    static const int kKinds[] = {JSON_NULL,   JSON_False, JSON_Number,
                                 JSON_String, JSON_Array, JSON_Object};
    if (node == NULL || type < RZ_JSON_TYPE_NULL || type > RZ_JSON_TYPE_OBJECT) {
        return -1;
    }
    node->type = (node->type & ~JSON_TypeMask) | kKinds[type];
    return 0;
}
