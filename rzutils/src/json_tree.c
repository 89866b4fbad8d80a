/*
 * JSON nodes: creation, deletion, deep copy, list operations and minify.
 *
 * Deletion walks the tree without recursion: a node's children are spliced
 * into the chain in front of its successors, so any depth is deleted in
 * constant stack. Nodes are released before their key and string value,
 * in the order the parser took them; on an arena each released block then
 * meets the free entry left by the one before, so deleting a parsed tree
 * keeps the free list at two entries.
 */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "rzu_check.h"
#include "rzu_json.h"

void JSON_outOfMemory(void) {
    rzu_log_line(RZ_LOG_ERROR, "JSON: Out of Memory.");
}

static const char* JSON_typeName(JSON* node) {
    (void)node;
    return "JSON";
}

static void JSON_dump(JSON* node) {
    char* text = JSON_print(node, 0, 1);
    if (text != NULL) {
        printf("\r\n%s\r\n\r\n", text);
        fflush(stdout);
        // The text came from the node's allocator, so it has to go back there and not to free().
        node->allocator->freep(node->allocator, text);
    }
}

static int JSON_threadsafe(JSON* node) {
    (void)node;
    return 0;
}

static void JSON_free(JSON* node) {
    JSON_delete(node);
}

// Drops the fraction: 2.9 gives 2 and -2147483648.5 still gives -2147483648. The open bounds admit
// exactly the values whose whole part fits; the rest, such as 3e9, and NaN, which fails both
// comparisons, give INT32_MIN.
int32_t JSON_truncate(double value) {
    if (value > -2147483649.0 && value < 2147483648.0) {
        return (int32_t)value;
    }
    return INT32_MIN;
}

// Sets the methods, the allocator and the type only. Links, key, values and textCache are read
// later without being set here, so alloc must hand out zeroed memory.
JSON* JSON_newItem(RZ_Alloc* Alloctr, int type) {
    if (Alloctr == NULL) {
        return NULL;
    }
    JSON* node = (JSON*)Alloctr->alloc(Alloctr, sizeof(JSON));
    if (node == NULL) {
        JSON_outOfMemory();
        return NULL;
    }
    node->typeName = JSON_typeName;
    node->dump = JSON_dump;
    node->threadsafe = JSON_threadsafe;
    node->free = JSON_free;
    node->allocator = Alloctr;
    node->type = type;
    return node;
}

// Deletes the node together with all siblings after it, since the loop follows next. To delete a
// single node out of a list, unlink it and clear its next first, as replace_child() does.
void JSON_delete(JSON* node) {
    JSON* current = node;
    while (current != NULL) {
        // A reference does not own its children or its string value, so both are left alone; its
        // key and cached text are still released.
        int reference = (current->type & JSON_IsReference) != 0;
        if (!reference && current->child != NULL) {
            JSON* last = current->child;
            while (last->next != NULL) {
                last = last->next;
            }
            // With A holding B and C and followed by D, the chain A, D becomes A, B, C, D, and the
            // loop simply goes on along next.
            last->next = current->next;
            current->next = current->child;
            current->child = NULL;
        }
        // Everything still needed is read before the node is released, because the node goes
        // first.
        JSON* next = current->next;
        RZ_Alloc* a = current->allocator;
        char* key = current->key;
        char* text = reference ? NULL : current->strValue;
        char* cache = current->textCache;
        a->freep(a, current);
        if (key != NULL) {
            a->freep(a, key);
        }
        if (text != NULL) {
            a->freep(a, text);
        }
        if (cache != NULL) {
            a->freep(a, cache);
        }
        current = next;
    }
}

// Copies the node, its key and everything below it, but not its siblings or its cached text.
// Recursion is bounded by JSON_MAX_DEPTH containers; on failure each level deletes its own partial
// copy and returns NULL.
static JSON* duplicate(RZ_Alloc* Alloctr, const JSON* source, int nesting) {
    int kind = source->type & JSON_TypeMask;
    if (kind == JSON_Array || kind == JSON_Object) {
        if (++nesting > JSON_MAX_DEPTH) {
            rzu_log_line(RZ_LOG_ERROR, "JSON: Nesting Deeper Than %d Levels.", JSON_MAX_DEPTH);
            return NULL;
        }
    }
    // The copy gets its own strings and children, so it must not carry the reference flag, or
    // JSON_delete would leave them behind.
    JSON* copy = JSON_newItem(Alloctr, source->type & ~JSON_IsReference);
    if (copy == NULL) {
        return NULL;
    }
    copy->intValue = source->intValue;
    copy->numValue = source->numValue;
    if (source->strValue != NULL) {
        copy->strValue = Alloctr->strdup(Alloctr, source->strValue);
        if (copy->strValue == NULL) {
            goto out_of_memory;
        }
    }
    if (source->key != NULL) {
        copy->key = Alloctr->strdup(Alloctr, source->key);
        if (copy->key == NULL) {
            goto out_of_memory;
        }
    }
    JSON* tail = NULL;
    for (const JSON* c = source->child; c != NULL; c = c->next) {
        JSON* child = duplicate(Alloctr, c, nesting);
        if (child == NULL) {
            // The failing call has already logged its reason, so this does not go through
            // out_of_memory, which would log a second one. The children linked so far go with
            // copy.
            JSON_delete(copy);
            return NULL;
        }
        child->parent = copy;
        if (tail == NULL) {
            copy->child = child;
        } else {
            tail->next = child;
            child->prev = tail;
        }
        tail = child;
    }
    return copy;

out_of_memory:
    JSON_outOfMemory();
    JSON_delete(copy);
    return NULL;
}

JSON* JSON_duplicate(RZ_Alloc* Alloctr, const JSON* node) {
    if (Alloctr == NULL || node == NULL) {
        return NULL;
    }
    return duplicate(Alloctr, node, 0);
}

// Works in place: out never gets ahead of in, so no byte is overwritten before it is read. White
// space and comments outside double quotes are dropped, and strings are copied unchanged.
void JSON_minify(char* text) {
    if (text == NULL) {
        return;
    }
    char* in = text;
    char* out = text;
    while (*in != '\0') {
        if (*in == ' ' || *in == '\t' || *in == '\r' || *in == '\n') {
            ++in;
        } else if (in[0] == '/' && in[1] == '/') {
            // Stops at the line feed, which the white space branch then drops, or at the NUL when
            // the comment ends the text.
            while (*in != '\0' && *in != '\n') {
                ++in;
            }
        } else if (in[0] == '/' && in[1] == '*') {
            // The search starts at the opener's "/", so "/*/" is a whole comment.
            char* close = strstr(in, "*/");
            in = close != NULL ? close + 2 : in + strlen(in);
        } else if (*in == '"') {
            *out++ = *in++;
            while (*in != '\0' && *in != '"') {
                // Copies the backslash here and the byte after it below, so an escaped quote does
                // not end the string. A backslash right before the NUL is copied alone, which
                // keeps in from stepping over the end.
                if (*in == '\\' && in[1] != '\0') {
                    *out++ = *in++;
                }
                *out++ = *in++;
            }
            if (*in == '"') {
                *out++ = *in++;
            }
        } else {
            *out++ = *in++;
        }
    }
    *out = '\0';
}

// The comparison is exact in case, and the first of several equal keys wins. The item found stays
// owned by the container.
JSON* JSON_getObjectItem(const JSON* node, const char* name) {
    if (node == NULL || name == NULL) {
        return NULL;
    }
    for (JSON* c = node->child; c != NULL; c = c->next) {
        if (c->key != NULL && strcmp(c->key, name) == 0) {
            return c;
        }
    }
    return NULL;
}

// Walks to the last child on every call, so adding n items one by one takes quadratic time;
// build_array() and duplicate() keep a tail pointer instead. The container owns the item
// afterwards.
void JSON_addItemToArray(JSON* container, JSON* item) {
    if (container == NULL || item == NULL) {
        return;
    }
    JSON* c = container->child;
    if (c == NULL) {
        container->child = item;
        item->prev = NULL;
        return;
    }
    while (c->next != NULL) {
        c = c->next;
    }
    c->next = item;
    item->prev = c;
}

/* Gives item a copy of name as its key, releasing any key it had. */
static void set_key(JSON* item, const char* name) {
    RZ_Alloc* a = item->allocator;
    // Copied before the old key is released, since name may be that very key.
    char* copy = a->strdup(a, name);
    if (copy == NULL) {
        JSON_outOfMemory();
    }
    a->freep(a, item->key);
    item->key = copy;
}

void JSON_addItemToObject(JSON* container, const char* name, JSON* item) {
    if (container == NULL || item == NULL || name == NULL) {
        return;
    }
    set_key(item, name);
    JSON_addItemToArray(container, item);
}

// c must be a child of container: without a prev it is taken for the first child, and
// container->child is moved on.
static void unlink_child(JSON* container, JSON* c) {
    if (c->prev != NULL) {
        c->prev->next = c->next;
    } else {
        container->child = c->next;
    }
    if (c->next != NULL) {
        c->next->prev = c->prev;
    }
    // A next left in place would make a later JSON_delete of c run on into the container's
    // remaining children.
    c->next = NULL;
    c->prev = NULL;
}

// An index of zero or less gives the first child, and one past the end gives NULL.
static JSON* child_at(const JSON* container, int index) {
    JSON* c = container->child;
    while (c != NULL && index > 0) {
        c = c->next;
        --index;
    }
    return c;
}

static JSON* child_by_key(const JSON* container, const char* name) {
    return JSON_getObjectItem(container, name);
}

// The detached item belongs to the caller, who deletes it or adds it elsewhere.
JSON* JSON_detachItemFromArray(JSON* container, int index) {
    if (container == NULL) {
        return NULL;
    }
    JSON* c = child_at(container, index);
    if (c != NULL) {
        unlink_child(container, c);
    }
    return c;
}

JSON* JSON_detachItemFromObject(JSON* container, const char* name) {
    if (container == NULL) {
        return NULL;
    }
    JSON* c = child_by_key(container, name);
    if (c != NULL) {
        unlink_child(container, c);
    }
    return c;
}

// Puts item into the place of old and deletes old with all it holds. The links item had before are
// overwritten, so it must not be in another list.
static void replace_child(JSON* container, JSON* old, JSON* item) {
    item->next = old->next;
    item->prev = old->prev;
    if (item->next != NULL) {
        item->next->prev = item;
    }
    if (item->prev != NULL) {
        item->prev->next = item;
    } else {
        container->child = item;
    }
    // Cut off first, because JSON_delete would otherwise also release the siblings that now follow
    // item.
    old->next = NULL;
    old->prev = NULL;
    JSON_delete(old);
}

void JSON_replaceItemInArray(JSON* container, int index, JSON* item) {
    if (container == NULL || item == NULL) {
        return;
    }
    JSON* old = child_at(container, index);
    // Without a child at index nothing happens, and item still belongs to the caller.
    if (old != NULL) {
        replace_child(container, old, item);
    }
}

void JSON_replaceItemInObject(JSON* container, const char* name, JSON* item) {
    if (container == NULL || item == NULL || name == NULL) {
        return;
    }
    JSON* old = child_by_key(container, name);
    if (old != NULL) {
        // The key is copied before old is deleted, since name may point at the key of old. It is
        // set only after a match, so an item that is not used keeps its own key.
        set_key(item, name);
        replace_child(container, old, item);
    }
}

// Gives target the content of item, then deletes item with the former content of target. Target
// keeps its address, key and place in the list, so pointers to it stay valid. Allocators are not
// swapped, so both nodes must share one for the strings to be released properly.
void JSON_swapNode(JSON* target, JSON* item) {
    if (target == NULL || item == NULL) {
        return;
    }
#define RZU_SWAP(type, field)        \
    do {                             \
        type t = target->field;      \
        target->field = item->field; \
        item->field = t;             \
    } while (0)
    // The reference flag is part of type, so the ownership of child and strValue moves along with
    // them.
    RZU_SWAP(int32_t, type);
    RZU_SWAP(char*, strValue);
    RZU_SWAP(int32_t, intValue);
    RZU_SWAP(double, numValue);
    RZU_SWAP(JSON*, child);
    RZU_SWAP(char*, textCache);
#undef RZU_SWAP
    // The children taken over still name item as their parent, and item is about to be released.
    for (JSON* c = target->child; c != NULL; c = c->next) {
        c->parent = target;
    }
    // Keeps JSON_delete to item alone. Its neighbours are not relinked, so item must not be in a
    // list when it is passed in.
    item->next = NULL;
    item->prev = NULL;
    JSON_delete(item);
}

JSON* JSON_createNull(RZ_Alloc* Alloctr) {
    return JSON_newItem(Alloctr, JSON_NULL);
}

JSON* JSON_createTrue(RZ_Alloc* Alloctr) {
    JSON* node = JSON_newItem(Alloctr, JSON_True);
    if (node != NULL) {
        node->intValue = 1;
    }
    return node;
}

JSON* JSON_createFalse(RZ_Alloc* Alloctr) {
    return JSON_newItem(Alloctr, JSON_False);
}

JSON* JSON_createNumber(RZ_Alloc* Alloctr, double value) {
    JSON* node = JSON_newItem(Alloctr, JSON_Number);
    if (node != NULL) {
        node->numValue = value;
        // Keeps the integer view in step with numValue: 7.8 is stored as 7, and values out of
        // range as INT32_MIN.
        node->intValue = JSON_truncate(value);
    }
    return node;
}

JSON* JSON_createString(RZ_Alloc* Alloctr, const char* text) {
    if (text == NULL) {
        return NULL;
    }
    JSON* node = JSON_newItem(Alloctr, JSON_String);
    if (node == NULL) {
        return NULL;
    }
    node->strValue = Alloctr->strdup(Alloctr, text);
    if (node->strValue == NULL) {
        JSON_outOfMemory();
        // strValue is NULL at this point, and JSON_delete skips it.
        JSON_delete(node);
        return NULL;
    }
    return node;
}

JSON* JSON_createArray(RZ_Alloc* Alloctr) {
    return JSON_newItem(Alloctr, JSON_Array);
}

JSON* JSON_createObject(RZ_Alloc* Alloctr) {
    return JSON_newItem(Alloctr, JSON_Object);
}

/* Appends element i made by make(); any failure releases the array. */
typedef JSON* (*ElementMaker)(RZ_Alloc* Alloctr, const void* elements, int i);

static JSON* build_array(RZ_Alloc* Alloctr, const void* elements, int count, ElementMaker make) {
    // A null array is accepted when there is nothing to read: a count of zero or less gives an
    // empty array.
    if (count > 0 && elements == NULL) {
        return NULL;
    }
    JSON* array = JSON_createArray(Alloctr);
    if (array == NULL) {
        return NULL;
    }
    JSON* tail = NULL;
    for (int i = 0; i < count; ++i) {
        JSON* element = make(Alloctr, elements, i);
        // One failed element gives up the whole array, so a caller never gets a shorter one. For
        // strings, a NULL entry among the elements has this effect too.
        if (element == NULL) {
            JSON_delete(array);
            return NULL;
        }
        element->parent = array;
        if (tail == NULL) {
            array->child = element;
        } else {
            tail->next = element;
            element->prev = tail;
        }
        tail = element;
    }
    return array;
}

static JSON* make_int(RZ_Alloc* Alloctr, const void* elements, int i) {
    return JSON_createNumber(Alloctr, ((const int*)elements)[i]);
}
static JSON* make_float(RZ_Alloc* Alloctr, const void* elements, int i) {
    // Widening keeps the float's exact value, so 0.1f is stored as about 0.100000001490116 and not
    // as 0.1.
    return JSON_createNumber(Alloctr, ((const float*)elements)[i]);
}
static JSON* make_double(RZ_Alloc* Alloctr, const void* elements, int i) {
    return JSON_createNumber(Alloctr, ((const double*)elements)[i]);
}
static JSON* make_string(RZ_Alloc* Alloctr, const void* elements, int i) {
    return JSON_createString(Alloctr, ((const char* const*)elements)[i]);
}

JSON* JSON_createIntArray(RZ_Alloc* Alloctr, const int* numbers, int count) {
    return build_array(Alloctr, numbers, count, make_int);
}
JSON* JSON_createFloatArray(RZ_Alloc* Alloctr, const float* numbers, int count) {
    return build_array(Alloctr, numbers, count, make_float);
}
JSON* JSON_createDoubleArray(RZ_Alloc* Alloctr, const double* numbers, int count) {
    return build_array(Alloctr, numbers, count, make_double);
}
JSON* JSON_createStringArray(RZ_Alloc* Alloctr, const char* const* strings, int count) {
    return build_array(Alloctr, strings, count, make_string);
}

// Folds only A to Z, whatever the locale; other bytes, including those of UTF-8 text, must match
// exactly. "Ab" against "aC" gives 'b' - 'c' = -1.
int JSON_strcasecmp(const char* a, const char* b) {
    if (a == NULL || b == NULL) {
        // Two null pointers are equal. A single one gives 1 on either side, so with nulls the sign
        // tells no order.
        return a == b ? 0 : 1;
    }
    for (;; ++a, ++b) {
        int ca = *(const unsigned char*)a, cb = *(const unsigned char*)b;
        if (ca >= 'A' && ca <= 'Z') {
            ca += 'a' - 'A';
        }
        if (cb >= 'A' && cb <= 'Z') {
            cb += 'a' - 'A';
        }
        // If one text ends first, its NUL differs from the other byte and the shorter text sorts
        // first. Testing ca alone for the end is enough, since both are equal by then.
        if (ca != cb || ca == '\0') {
            return ca - cb;
        }
    }
}
