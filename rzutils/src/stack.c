/*
 * Blob stack: byte blobs held as string nodes of a JSON array; each node's
 * strValue is a private copy of the blob and intValue its length.
 */
#include <string.h>

#include "rz/stack.h"
#include "rzu_check.h"
#include "rzu_json.h"

/* Keeps copies of byte blobs in a linked list that can be emptied from either end or read by
   position. push builds a complete node and adds it to the array; pop and popFront pick the last
   or first node and pass it to take, which copies, unlinks and deletes it, while peek only copies.
   The block owns the array and the array owns the blobs, so freeing goes in that order. The list
   has no stored count or tail pointer, so count, pop and peek walk it. No lock is taken. */
typedef struct StackBlock {
    RZ_Alloc* allocator;
    JSON* blobs;
    RZ_Stack Public;
} StackBlock;

static StackBlock* stack_block(RZ_Stack* Public) {
    return RZU_CONTAINER_OF(Public, StackBlock, Public);
}

static const char* Stack_typeName(RZ_Stack* Public) {
    (void)Public;
    return "Stack";
}

static void Stack_dump(RZ_Stack* Public) {
    (void)Public;
}

static int Stack_threadsafe(RZ_Stack* Public) {
    (void)Public;
    return 0;
}

static void Stack_free(RZ_Stack* Public) {
    if (Public == NULL) {
        return;
    }
    StackBlock* block = stack_block(Public);
    JSON_delete(block->blobs);
    block->allocator->freep(block->allocator, block);
}

static int Stack_count(RZ_Stack* Public) {
    int n = 0;
    for (JSON* e = stack_block(Public)->blobs->child; e != NULL; e = e->next) {
        ++n;
    }
    return n;
}

/* Empty blobs are refused, so a positive result from pop, popFront or peek means that bytes were
   copied. The node joins the array only when its copy exists; a failed allocation leaves the stack
   as it was. */
static int Stack_push(RZ_Stack* Public, const void* data, int length) {
    if (data == NULL || length <= 0) {
        return -1;
    }
    StackBlock* block = stack_block(Public);
    RZ_Alloc* a = block->allocator;
    JSON* entry = JSON_newItem(a, JSON_String);
    if (entry == NULL) {
        return -1;
    }
    entry->strValue = (char*)a->memdup(a, data, (size_t)length);
    if (entry->strValue == NULL) {
        JSON_outOfMemory();
        JSON_delete(entry);
        return -1;
    }
    entry->intValue = length;
    entry->parent = block->blobs;
    JSON_addItemToArray(block->blobs, entry);
    return 0;
}

/* Copies min(size, blob length) bytes into buffer. */
static int copy_out(const JSON* entry, void* buffer, int size) {
    /* A blob of 10 bytes read with size 4 yields its first 4 bytes and the result 4. The full
       length is not reported. */
    int n = entry->intValue < size ? entry->intValue : size;
    memcpy(buffer, entry->strValue, (size_t)n);
    return n;
}

/* Takes entry out of the stack and deletes it, after copying it out. */
static int take(RZ_Stack* Public, JSON* entry, void* buffer, int size) {
    JSON* blobs = stack_block(Public)->blobs;
    /* The copy has to come before the delete, which ends the blob. Bytes that did not fit in
       buffer are gone with the entry. */
    int n = copy_out(entry, buffer, size);
    /* A null prev marks the first entry, in which case the array's child pointer must move instead
       of a neighbour's next. */
    if (entry->prev != NULL) {
        entry->prev->next = entry->next;
    } else {
        blobs->child = entry->next;
    }
    if (entry->next != NULL) {
        entry->next->prev = entry->prev;
    }
    /* The node is cut from its siblings before JSON_delete gets it, so it no longer refers to
       entries that stay in the stack. */
    entry->next = NULL;
    entry->prev = NULL;
    JSON_delete(entry);
    return n;
}

/* An empty stack gives 0 here but -1 in popFront; bad arguments give -1 in both. */
static int Stack_pop(RZ_Stack* Public, void* buffer, int size) {
    if (buffer == NULL || size <= 0) {
        return -1;
    }
    JSON* last = stack_block(Public)->blobs->child;
    if (last == NULL) {
        return 0;
    }
    while (last->next != NULL) {
        last = last->next;
    }
    return take(Public, last, buffer, size);
}

static int Stack_popFront(RZ_Stack* Public, void* buffer, int size) {
    if (buffer == NULL || size <= 0) {
        return -1;
    }
    JSON* first = stack_block(Public)->blobs->child;
    if (first == NULL) {
        return -1;
    }
    return take(Public, first, buffer, size);
}

static int Stack_peek(RZ_Stack* Public, int position, void* buffer, int size) {
    if (buffer == NULL || size <= 0) {
        return -1;
    }
    /* Negative positions count from the end: with 3 entries, -1 becomes 2 and -3 becomes 0. -4 is
       still negative after the addition and returns 0, whereas running past the end, as position 3
       does, returns -1. */
    if (position < 0) {
        position += Stack_count(Public);
        if (position < 0) {
            return 0;
        }
    }
    JSON* e = stack_block(Public)->blobs->child;
    while (e != NULL && position > 0) {
        e = e->next;
        --position;
    }
    if (e == NULL) {
        return -1;
    }
    return copy_out(e, buffer, size);
}

RZ_Stack* RZ_Stack_Create(RZ_Alloc* Alloctr) {
    if (Alloctr == NULL) {
        return NULL;
    }
    StackBlock* block = (StackBlock*)Alloctr->alloc(Alloctr, sizeof(StackBlock));
    if (block == NULL) {
        rzu_log_line(RZ_LOG_ERROR, "Stack: Out of Memory.");
        return NULL;
    }
    block->allocator = Alloctr;
    block->blobs = JSON_createArray(Alloctr);
    if (block->blobs == NULL) {
        /* The block is not yet reachable by the caller, so it must be released here. */
        Alloctr->freep(Alloctr, block);
        rzu_log_line(RZ_LOG_ERROR, "Stack: Out of Memory.");
        return NULL;
    }
    RZ_Stack* Public = &block->Public;
    Public->typeName = Stack_typeName;
    Public->dump = Stack_dump;
    Public->threadsafe = Stack_threadsafe;
    Public->free = Stack_free;
    Public->count = Stack_count;
    Public->push = Stack_push;
    Public->pop = Stack_pop;
    Public->popFront = Stack_popFront;
    Public->peek = Stack_peek;
    return Public;
}

void RZ_Stack_Free(RZ_Stack** Stack_r) {
    if (Stack_r == NULL || *Stack_r == NULL) {
        return;
    }
    RZ_Stack* Public = *Stack_r;
    Public->free(Public);
    *Stack_r = NULL;
}
