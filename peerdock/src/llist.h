// llist.h - the keyed list, the library's one container.
//
// A mutex-guarded list of entries in insertion order; each entry holds a
// copy of its key and a copy of its value, each followed by one zero byte,
// so text keys and values can be read as C strings. Keys may repeat; every
// search takes the first match in insertion order. A key matches only keys
// of its own length.
//
// Any thread may call any operation. Each operation but LListSize holds the
// list's mutex for its whole work and calls no other operation while holding
// it. Failures are logged at error level and return false (null for the
// finders).
//
// Invariants:
//  1. LListSize equals the number of entries reachable from the head.
//  2. A failed LListAdd leaves no entry behind; a failed LListUpdate leaves
//     the old value in place.
//  3. A value pointer returned by LListGet, LListGetStr, LListGet2 or LListAt
//     points into the list and stays valid until that entry is deleted, the
//     list cleared, or the entry's value replaced by a longer one. A caller
//     that keeps it across threads copies it first.
#ifndef PEERDOCK_LLIST_H
#define PEERDOCK_LLIST_H

#include <cstddef>
#include <cstdint>

struct LList;

// Width of the text LListPrint fills, terminator included.
constexpr size_t kLListPrintSize = 1024;

// A new empty list, or null when memory runs out.
LList* LListInit();
// Frees every entry; the list stays usable.
bool LListClear(LList* list);
// Clears, frees and sets *list to null.
bool LListDestroy(LList** list);

// Appends copies of key and value at the end.
bool LListAdd(LList* list, const void* key, size_t key_len, const void* value, size_t value_len);
// Unlinks and frees the first entry with that key.
bool LListDel(LList* list, const void* key, size_t key_len);
// Gives the first entry with that key a copy of the new value.
bool LListUpdate(LList* list, const void* key, size_t key_len, const void* value, size_t value_len);

// Value of the first entry whose key has key_len bytes equal to key.
void* LListGet(LList* list, const void* key, size_t key_len);
// Value of the first entry whose value begins with the count bytes given.
void* LListGet2(LList* list, const void* bytes, size_t count);
// Entry count, read without the lock; 0 for a null list.
int32_t LListSize(const LList* list);
// Value of the entry at index (from 0), null past the end.
void* LListAt(LList* list, int32_t index);

// Visits every entry in insertion order in one pass, with the list's mutex
// held: visit may change the value's bytes in place (never its length) and
// must not call an operation of the list. A false from visit ends the walk.
// False only for a null list or visitor (or a failed lock).
using LListVisitor = bool (*)(const void* key, size_t key_len, void* value, size_t value_len,
                              void* ctx);
bool LListForEach(LList* list, LListVisitor visit, void* ctx);

// Appends "\"key\":\"value\",\n" per entry to the text already in buf (size
// bytes, at most kLListPrintSize used), each append cut to what is left.
bool LListPrint(LList* list, char* buf, size_t size);

// Text forms: lengths are the texts' lengths without terminators.
bool LListAddStr(LList* list, const char* key, const char* value);
char* LListGetStr(LList* list, const char* key);
// LListUpdate of a text key; a failure also logs "key %s not found".
bool P2PInfoUpdate(LList* list, const char* key, const char* value);

#endif  // PEERDOCK_LLIST_H
