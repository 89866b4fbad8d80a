// llist.cpp - keyed list: singly linked entries behind one pthread mutex.
#include "llist.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "pd_alloc.h"
#include "pd_log.h"

// Named (not anonymous) because LList, a type of the header, holds entries.
namespace llist_detail {

// One node of the list, owner of two separately allocated buffers. The zero byte after each is
// outside key_len and value_len, so binary keys compare exactly while text can still be printed as
// a C string.
struct Entry {
    char* key;  // key_len bytes and a zero byte
    size_t key_len;
    char* value;  // value_len bytes and a zero byte; value_cap bytes of room
    size_t value_len;
    // Counts the zero byte too and never shrinks: a 5-byte value starts with room 6 and keeps it
    // after an update to 3 bytes.
    size_t value_cap;
    Entry* next;
};

}  // namespace llist_detail

namespace {

using llist_detail::Entry;

// Lengths past this are refused as if memory ran out: nothing in the library
// keeps values of this size, and it keeps len + 1 from wrapping.
constexpr size_t kMaxLen = size_t{1} << 30;

// A copy of len bytes followed by a zero byte, or null.
char* CopyBytes(const void* bytes, size_t len) {
    if (len > kMaxLen) {
        return nullptr;
    }
    char* copy = static_cast<char*>(PdMalloc(len + 1));
    if (copy != nullptr) {
        if (len > 0) {
            std::memcpy(copy, bytes, len);
        }
        copy[len] = '\0';
    }
    return copy;
}

// Also called by LListAdd on a half-built entry, whose key or value may still be null.
void FreeEntry(Entry* entry) {
    PdFree(entry->key);
    PdFree(entry->value);
    PdFree(entry);
}

// The lengths are compared first, so memcmp never reads past the shorter key and "ab" does not
// match "abc". Keys are raw bytes and may contain zeros, as the 4-byte random of hole.cpp can.
bool KeyMatches(const Entry* entry, const void* key, size_t key_len) {
    return entry->key_len == key_len && std::memcmp(entry->key, key, key_len) == 0;
}

}  // namespace

// The lock guards the links and the entries; head and last are either both null or both set. The
// count is atomic so that LListSize can read it without the lock.
struct LList {
    pthread_mutex_t lock;
    llist_detail::Entry* head;
    llist_detail::Entry* last;  // null when empty
    std::atomic<int32_t> count;
};

namespace {

// Holds the list's mutex for a scope. Locking can fail, so each user checks ok() before touching
// the entries, and the destructor unlocks only what was locked. The mutex has default attributes
// and must not be locked again by the thread that holds it.
class Locked {
  public:
    explicit Locked(LList* list) : list_(list), ok_(pthread_mutex_lock(&list->lock) == 0) {}
    ~Locked() {
        if (ok_) {
            pthread_mutex_unlock(&list_->lock);
        }
    }
    // A copy would unlock the same mutex a second time.
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    bool ok() const { return ok_; }

  private:
    LList* list_;
    bool ok_;
};

// The caller holds the lock. The list stays usable afterwards, as an empty one.
void FreeAllLocked(LList* list) {
    Entry* entry = list->head;
    while (entry != nullptr) {
        // Read before the entry is freed, since the link lives inside it.
        Entry* next = entry->next;
        FreeEntry(entry);
        entry = next;
    }
    list->head = nullptr;
    list->last = nullptr;
    list->count.store(0, std::memory_order_relaxed);
}

}  // namespace

LList* LListInit() {
    LList* list = static_cast<LList*>(PdCalloc(1, sizeof(LList)));
    if (list == nullptr) {
        PD_LOGE("linkedlist hdr calloc failed");
        return nullptr;
    }
    pthread_mutex_init(&list->lock, nullptr);
    list->head = nullptr;
    list->last = nullptr;
    // The memory came from PdCalloc, which runs no constructors, so the atomic is constructed in
    // place; LListDestroy ends its life by hand.
    new (&list->count) std::atomic<int32_t>(0);
    return list;
}

bool LListClear(LList* list) {
    if (list == nullptr) {
        PD_LOGE("linkedlist clear null hdr");
        return false;
    }
    Locked guard(list);
    if (!guard.ok()) {
        PD_LOGE("llist_clear_base got lock failed");
        return false;
    }
    FreeAllLocked(list);
    return true;
}

// No other thread may be using the list by now: the mutex goes away with it. The clear comes first
// because it still takes that mutex.
bool LListDestroy(LList** list) {
    if (list == nullptr || *list == nullptr) {
        PD_LOGE("linkedlist destroy null hdr");
        return false;
    }
    LList* doomed = *list;
    LListClear(doomed);
    pthread_mutex_destroy(&doomed->lock);
    doomed->count.~atomic();
    PdFree(doomed);
    *list = nullptr;
    return true;
}

// Appends at the tail without looking for the key. A duplicate would sit hidden behind the older
// entry, because lookups stop at the first match; HolereqPush therefore calls Find first, under
// its own task lock.
bool LListAdd(LList* list, const void* key, size_t key_len, const void* value, size_t value_len) {
    if (list == nullptr || key == nullptr || value == nullptr) {
        PD_LOGE("LListAdd null args");
        return false;
    }
    // Everything is built before the list is touched, so a failure leaves
    // the list as it was.
    Entry* entry = static_cast<Entry*>(PdCalloc(1, sizeof(Entry)));
    if (entry == nullptr) {
        PD_LOGE("llist_add_base calloc node err");
        return false;
    }
    entry->key = CopyBytes(key, key_len);
    entry->value = entry->key != nullptr ? CopyBytes(value, value_len) : nullptr;
    // The value is copied only after the key succeeded, so this one test covers both failures. The
    // entry was zeroed, so FreeEntry sees null for whatever was not allocated.
    if (entry->value == nullptr) {
        PD_LOGE("llist_add_base calloc key,data buf err");
        FreeEntry(entry);
        return false;
    }
    entry->key_len = key_len;
    entry->value_len = value_len;
    entry->value_cap = value_len + 1;
    entry->next = nullptr;

    Locked guard(list);
    if (!guard.ok()) {
        PD_LOGE("llist_add_base got lock failed");
        FreeEntry(entry);
        return false;
    }
    if (list->last == nullptr) {
        list->head = entry;
    } else {
        list->last->next = entry;
    }
    list->last = entry;
    list->count.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// Removes the first entry with the key. Its buffers are freed, so pointers from the getters into
// it die here.
bool LListDel(LList* list, const void* key, size_t key_len) {
    if (list == nullptr || key == nullptr) {
        PD_LOGE("LListDel null args!!");
        return false;
    }
    Locked guard(list);
    if (!guard.ok()) {
        PD_LOGE("LListDel got lock failed");
        return false;
    }
    Entry* previous = nullptr;
    for (Entry* entry = list->head; entry != nullptr; previous = entry, entry = entry->next) {
        if (!KeyMatches(entry, key, key_len)) {
            continue;
        }
        if (previous == nullptr) {
            list->head = entry->next;
        } else {
            previous->next = entry->next;
        }
        // Removing the tail makes its predecessor the tail. For a sole entry that is null, which
        // is how LListAdd recognises an empty list.
        if (list->last == entry) {
            list->last = previous;
        }
        FreeEntry(entry);
        list->count.fetch_sub(1, std::memory_order_relaxed);
        return true;
    }
    PD_LOGE("llist_del_base key cannot find!!");
    return false;
}

// Overwrites the first match in place and never inserts: an unknown key gives false.
bool LListUpdate(LList* list, const void* key, size_t key_len, const void* value,
                 size_t value_len) {
    if (list == nullptr || key == nullptr || value == nullptr) {
        PD_LOGE("LListUpdate null args");
        return false;
    }
    Locked guard(list);
    if (!guard.ok()) {
        PD_LOGE("LListUpdate got lock failed");
        return false;
    }
    for (Entry* entry = list->head; entry != nullptr; entry = entry->next) {
        if (!KeyMatches(entry, key, key_len)) {
            continue;
        }
        // The extra byte is for the closing zero: room 6 takes 5 bytes, while 6 bytes need 7 and
        // grow the buffer. Growing may move it, which invalidates pointers handed out earlier.
        // Holereq records keep one size, so their updates never get here.
        if (value_len + 1 > entry->value_cap) {
            void* grown = value_len <= kMaxLen ? PdRealloc(entry->value, value_len + 1) : nullptr;
            if (grown == nullptr) {
                PD_LOGE("llist_update_base err:no mem realloc");
                return false;
            }
            entry->value = static_cast<char*>(grown);
            entry->value_cap = value_len + 1;
        }
        // memmove: the new value may be a part of the old one.
        if (value_len > 0) {
            std::memmove(entry->value, value, value_len);
        }
        entry->value[value_len] = '\0';
        entry->value_len = value_len;
        return true;
    }
    PD_LOGE("llist_update_base key cannot find ");
    return false;
}

// Returns a pointer into the entry, not a copy, and the lock is released on return. The caller
// must keep other threads from changing the entry while it uses the pointer; hole.cpp does so with
// its task mutex and copies the record out.
void* LListGet(LList* list, const void* key, size_t key_len) {
    if (list == nullptr || key == nullptr) {
        PD_LOGE("LListGet null hdr");
        return nullptr;
    }
    Locked guard(list);
    if (!guard.ok()) {
        PD_LOGE("llist_get_base got lock failed");
        return nullptr;
    }
    for (Entry* entry = list->head; entry != nullptr; entry = entry->next) {
        if (KeyMatches(entry, key, key_len)) {
            return entry->value;
        }
    }
    return nullptr;
}

// Searches by the leading bytes of the value instead of the key, and the first match in list order
// wins. HolereqPop finds a record this way by its 8 address bytes. The returned pointer has the
// same limits as that of LListGet.
void* LListGet2(LList* list, const void* bytes, size_t count) {
    if (list == nullptr || bytes == nullptr) {
        PD_LOGE("LListGet null hdr");
        return nullptr;
    }
    Locked guard(list);
    if (!guard.ok()) {
        PD_LOGE("llist_get_base2 got lock failed");
        return nullptr;
    }
    for (Entry* entry = list->head; entry != nullptr; entry = entry->next) {
        // A value shorter than the prefix cannot begin with it; comparing
        // anyway would read past the copy.
        if (entry->value_len >= count && std::memcmp(entry->value, bytes, count) == 0) {
            return entry->value;
        }
    }
    return nullptr;
}

// Takes no lock, so with other threads adding or deleting the number is only a snapshot.
int32_t LListSize(const LList* list) {
    if (list == nullptr) {
        PD_LOGE("LListSize Err:nil hdr");
        return 0;
    }
    return list->count.load(std::memory_order_relaxed);
}

// Counts from 0 by walking from the head, so each call costs up to index steps. With 2 entries,
// index 2 runs off the end and gives null.
void* LListAt(LList* list, int32_t index) {
    if (list == nullptr) {
        PD_LOGE("LListAt null hdr");
        return nullptr;
    }
    Locked guard(list);
    if (!guard.ok()) {
        PD_LOGE("llist_at_base got lock failed");
        return nullptr;
    }
    if (index < 0) {
        return nullptr;
    }
    Entry* entry = list->head;
    for (int32_t i = 0; entry != nullptr && i < index; ++i) {
        entry = entry->next;
    }
    return entry != nullptr ? entry->value : nullptr;
}

// The lock is held across all the calls of visit, so visit must not call locking functions on the
// same list. That is why VisitRecord only notes spent records and Walk deletes them afterwards. A
// visitor may change value bytes in place but not the length. Stopping early still returns true.
bool LListForEach(LList* list, LListVisitor visit, void* ctx) {
    if (list == nullptr || visit == nullptr) {
        PD_LOGE("LListForEach null hdr");
        return false;
    }
    Locked guard(list);
    if (!guard.ok()) {
        PD_LOGE("LListForEach got lock failed");
        return false;
    }
    for (Entry* entry = list->head; entry != nullptr; entry = entry->next) {
        if (!visit(entry->key, entry->key_len, entry->value, entry->value_len, ctx)) {
            break;
        }
    }
    return true;
}

// Appends to the text already in buf, which must therefore be initialised. Output that does not
// fit is cut, and the result is still true.
bool LListPrint(LList* list, char* buf, size_t size) {
    if (list == nullptr || buf == nullptr || size == 0) {
        PD_LOGE("LListPrint null hdr");
        return false;
    }
    if (size > kLListPrintSize) {
        size = kLListPrintSize;
    }
    Locked guard(list);
    if (!guard.ok()) {
        PD_LOGE("LListPrint got lock failed");
        return false;
    }
    size_t used = strnlen(buf, size);
    if (used == size) {  // no terminator within the buffer: treat as full
        buf[size - 1] = '\0';
        used = size - 1;
    }
    for (Entry* entry = list->head; entry != nullptr && used + 1 < size; entry = entry->next) {
        int n =
            std::snprintf(buf + used, size - used, "\"%s\":\"%s\",\n", entry->key, entry->value);
        if (n < 0) {
            break;
        }
        used += static_cast<size_t>(n);
        // snprintf returns the length it wanted, not what it wrote. With size 16, used 10 and n
        // 12, used becomes 22 and is set back to 15, the place of the terminator, which ends the
        // loop.
        if (used >= size) {
            used = size - 1;
        }
    }
    return true;
}

bool LListAddStr(LList* list, const char* key, const char* value) {
    if (key == nullptr || value == nullptr) {
        PD_LOGE("LListAdd null args");
        return false;
    }
    // The lengths leave out the terminator, since the stored copies get their own zero byte. A
    // null list is caught by LListAdd.
    return LListAdd(list, key, std::strlen(key), value, std::strlen(value));
}

char* LListGetStr(LList* list, const char* key) {
    if (key == nullptr) {
        PD_LOGE("LListGet null hdr");
        return nullptr;
    }
    return static_cast<char*>(LListGet(list, key, std::strlen(key)));
}

// Changes an existing key only; it never adds one.
bool P2PInfoUpdate(LList* list, const char* key, const char* value) {
    if (key == nullptr || value == nullptr) {
        PD_LOGE("LListUpdate null args");
        return false;
    }
    if (!LListUpdate(list, key, std::strlen(key), value, std::strlen(value))) {
        PD_LOGE("key %s not found", key);
        return false;
    }
    return true;
}
