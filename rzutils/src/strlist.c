/*
 * String list: key/value entries held as string nodes of a JSON object.
 *
 * Each entry is a JSON node whose key is the trimmed key, whose strValue
 * is a private copy of the value followed by a NUL, and whose intValue is
 * the value's length. Lookups walk from the front and take the first
 * match; keys compare byte by byte.
 */
#include <stdint.h>
#include <string.h>

#include "rz/log.h"
#include "rz/strlist.h"
#include "rzu_check.h"
#include "rzu_json.h"
#include "rzu_plain.h"

/* Stores byte values under trimmed string keys, in a list that may hold the same key more than
   once. Methods that take a key run it through trim_key into a stack buffer of this size; find
   then returns the first match, and hand_over passes the value out either as a copy or as a
   pointer into the entry. Such a pointer lasts only until its entry is removed, overwritten or
   freed with the list. The block owns the JSON object and through it the entries. No lock is
   taken, so shared use needs outside locking. */
enum { KEY_BUFFER = 1024 };

typedef struct StrListBlock {
    RZ_Alloc* allocator;
    JSON* entries;
    RZ_StrList Public;
} StrListBlock;

static StrListBlock* list_block(RZ_StrList* Public) {
    return RZU_CONTAINER_OF(Public, StrListBlock, Public);
}

/* The key without its surrounding spaces; empty when it is too long. */
static const char* trim_key(const char* key, char buffer[KEY_BUFFER]) {
    /* TrimSpaces leaves the buffer untouched when it refuses a key, so this byte is what makes the
       result empty in that case. */
    buffer[0] = '\0';
    TrimSpaces(key, buffer, KEY_BUFFER);
    return buffer;
}

/* Expects a key that has been through trim_key: stored keys are trimmed, so one with outer spaces
   would not match. */
static JSON* find(RZ_StrList* Public, const char* trimmedKey) {
    for (JSON* e = list_block(Public)->entries->child; e != NULL; e = e->next) {
        if (e->key != NULL && strcmp(e->key, trimmedKey) == 0) {
            return e;
        }
    }
    return NULL;
}

static void unlink_and_delete(JSON* entries, JSON* entry) {
    if (entry->prev != NULL) {
        entry->prev->next = entry->next;
    } else {
        /* An entry without prev is the first one, so the object's child pointer has to move on. */
        entries->child = entry->next;
    }
    if (entry->next != NULL) {
        entry->next->prev = entry->prev;
    }
    entry->next = NULL;
    entry->prev = NULL;
    JSON_delete(entry);
}

/* Copies the value when the buffer can take it, else offers the entry's own bytes. For a 5-byte
   value, a length of 8 copies it, adds a NUL and sets the length to 5; a length of 5 copies it
   without a NUL; a length of 4 copies nothing, stays 4, and valueOut points into the entry. A
   caller that passes a buffer can compare valueOut with it to see which case applied. */
static void hand_over(const JSON* entry, const char** valueOut, char* buffer, int* lengthInOut) {
    int length = entry->intValue;
    if (buffer != NULL && lengthInOut != NULL && *lengthInOut >= length) {
        memcpy(buffer, entry->strValue, (size_t)length);
        if (*lengthInOut > length) {
            buffer[length] = '\0';
        }
        *lengthInOut = length;
        if (valueOut != NULL) {
            *valueOut = buffer;
        }
    } else if (valueOut != NULL) {
        *valueOut = entry->strValue;
    }
}

static const char* StrList_typeName(RZ_StrList* Public) {
    (void)Public;
    return "StrList";
}

static int StrList_threadsafe(RZ_StrList* Public) {
    (void)Public;
    return 0;
}

static void StrList_dump(RZ_StrList* Public) {
    RZ_TermTbl tbl;
    RZ_TermTbl_BeginDraw(&tbl, "String List", 64, 4);
    for (JSON* e = list_block(Public)->entries->child; e != NULL; e = e->next) {
        /* Prints the length and address rather than the value, which may be arbitrary bytes and
           not text. */
        RZ_TermTbl_PutKeyValue(&tbl, 0, e->key, "%8d [%p]", e->intValue, (void*)e->strValue);
    }
    RZ_TermTbl_EndDraw(&tbl);
}

/* Shared by the free method and RZ_StrList_Free. The entries go first, since the pointer to them
   lives in the block. */
static void release(RZ_StrList* Public) {
    StrListBlock* block = list_block(Public);
    JSON_delete(block->entries);
    block->allocator->freep(block->allocator, block);
}

static void StrList_free(RZ_StrList* Public) {
    if (Public != NULL) {
        release(Public);
    }
}

static int StrList_count(RZ_StrList* Public) {
    int n = 0;
    for (JSON* e = list_block(Public)->entries->child; e != NULL; e = e->next) {
        ++n;
    }
    return n;
}

/* Adds a copy of data under the trimmed key. Without overwrite an existing entry of that key
   stays, and lookups keep finding the older one because it comes first. */
static int StrList_insert(RZ_StrList* Public, int overwrite, const char* key, const void* data,
                          unsigned int data_len) {
    char trimmed[KEY_BUFFER];
    RZ_EXPECT(RZ_NULL != key, -1);
    key = trim_key(key, trimmed);
    /* Catches keys made only of spaces and keys too long for trim_key. Since no empty key gets in,
       the lookups that skip this check find nothing for one and return -1. */
    RZ_EXPECT(strlen(key) > 0, -1);
    RZ_EXPECT(RZ_NULL != data, -1);
    RZ_EXPECT(0 != data_len, -1);
    /* The length is kept in the signed 32-bit intValue, so larger values cannot be represented. */
    if (data_len > INT32_MAX) {
        return -1;
    }
    StrListBlock* block = list_block(Public);
    RZ_Alloc* a = block->allocator;
    /* The new entry is made before the one it overwrites goes: data may be
     * that entry's own bytes, and a failure keeps the old value. */
    JSON* entry = JSON_newItem(a, JSON_String);
    if (entry == NULL) {
        return -1;
    }
    entry->key = a->strdup(a, key);
    /* The extra byte is for the closing NUL, which intValue does not count. The cast comes first
       so that the addition is done in size_t. */
    entry->strValue = (char*)a->alloc(a, (size_t)data_len + 1);
    if (entry->key == NULL || entry->strValue == NULL) {
        JSON_outOfMemory();
        JSON_delete(entry);
        return -1;
    }
    memcpy(entry->strValue, data, data_len);
    entry->intValue = (int32_t)data_len;
    if (overwrite) {
        /* The search runs before the new entry is linked, so it cannot return that entry. At most
           one older entry is removed, the first match. */
        JSON* old = find(Public, key);
        if (old != NULL) {
            unlink_and_delete(block->entries, old);
        }
    }
    entry->parent = block->entries;
    JSON_addItemToArray(block->entries, entry);
    return 0;
}

static int StrList_remove(RZ_StrList* Public, const char* key) {
    char trimmed[KEY_BUFFER];
    RZ_EXPECT(RZ_NULL != key, -1);
    JSON* entry = find(Public, trim_key(key, trimmed));
    if (entry == NULL) {
        return -1;
    }
    unlink_and_delete(list_block(Public)->entries, entry);
    return 0;
}

/* Positions start at 0 at the front, and shift down when an earlier entry is removed. keyOut
   receives the entry's own key, not a copy, and is valid as long as the entry. */
static int StrList_indexOf(RZ_StrList* Public, int position, const char** keyOut,
                           const char** valueOut, char* buffer, int* lengthInOut) {
    if (position < 0) {
        return -1;
    }
    JSON* e = list_block(Public)->entries->child;
    while (e != NULL && position > 0) {
        e = e->next;
        --position;
    }
    if (e == NULL) {
        return -1;
    }
    if (keyOut != NULL) {
        *keyOut = e->key;
    }
    hand_over(e, valueOut, buffer, lengthInOut);
    return 0;
}

static int StrList_indexOfKey(RZ_StrList* Public, const char* key, const char** valueOut,
                              char* buffer, int* lengthInOut) {
    char trimmed[KEY_BUFFER];
    RZ_EXPECT(RZ_NULL != key, -1);
    JSON* entry = find(Public, trim_key(key, trimmed));
    if (entry == NULL) {
        return -1;
    }
    hand_over(entry, valueOut, buffer, lengthInOut);
    return 0;
}

/* Returns how many entries have the key, not just 0 or 1: two inserts of the same new key without
   overwrite give 2. Bad keys give -1, so a plain truth test would take them for a hit. */
static int StrList_hasKey(RZ_StrList* Public, const char* key) {
    char trimmed[KEY_BUFFER];
    RZ_EXPECT(RZ_NULL != key, -1);
    key = trim_key(key, trimmed);
    RZ_EXPECT(strlen(key) > 0, -1);
    int n = 0;
    for (JSON* e = list_block(Public)->entries->child; e != NULL; e = e->next) {
        if (e->key != NULL && strcmp(e->key, key) == 0) {
            ++n;
        }
    }
    return n;
}

/* Only with a buffer that takes the value: otherwise the value pointer
 * would point into the entry that is removed here. */
static int StrList_takeKey(RZ_StrList* Public, const char* key, const char** valueOut, char* buffer,
                           int* lengthInOut) {
    char trimmed[KEY_BUFFER];
    RZ_EXPECT(RZ_NULL != key, -1);
    JSON* entry = find(Public, trim_key(key, trimmed));
    if (entry == NULL) {
        return -1;
    }
    /* Checked before anything changes, so a refusal leaves the entry in the list and the caller
       can retry with a larger buffer. */
    if (buffer == NULL || lengthInOut == NULL || *lengthInOut < entry->intValue) {
        return -1;
    }
    /* The value must be copied out before the entry that holds it is deleted. The check above
       guarantees that hand_over takes its copying branch. */
    hand_over(entry, valueOut, buffer, lengthInOut);
    unlink_and_delete(list_block(Public)->entries, entry);
    return 0;
}

RZ_StrList* RZ_StrList_Create(RZ_Alloc* Alloctr) {
    if (Alloctr == NULL) {
        return NULL;
    }
    StrListBlock* block = (StrListBlock*)Alloctr->alloc(Alloctr, sizeof(StrListBlock));
    if (block == NULL) {
        rzu_log_line(RZ_LOG_ERROR, "StrList: Out of Memory.");
        return NULL;
    }
    block->allocator = Alloctr;
    block->entries = JSON_createObject(Alloctr);
    if (block->entries == NULL) {
        Alloctr->freep(Alloctr, block);
        rzu_log_line(RZ_LOG_ERROR, "StrList: Out of Memory.");
        return NULL;
    }
    RZ_StrList* Public = &block->Public;
    Public->typeName = StrList_typeName;
    Public->dump = StrList_dump;
    Public->threadsafe = StrList_threadsafe;
    Public->free = StrList_free;
    Public->count = StrList_count;
    Public->insert = StrList_insert;
    Public->remove = StrList_remove;
    Public->indexOf = StrList_indexOf;
    Public->indexOfKey = StrList_indexOfKey;
    Public->hasKey = StrList_hasKey;
    Public->takeKey = StrList_takeKey;
    return Public;
}

void RZ_StrList_Free(RZ_StrList** StrList_r) {
    RZ_EXPECT_VOID(RZ_NULL != StrList_r && RZ_NULL != StrList_r[0]);
    /* The caller's pointer is cleared before the release, and Public keeps the address for it. */
    RZ_StrList* Public = *StrList_r;
    *StrList_r = NULL;
    release(Public);
}
