/*
 * PlainINI: the document object, values and comments (rz/plainini.h).
 * Parsing and rendering are in plainini_text.c.
 *
 * toText renders into a buffer that grows with the text and is kept for
 * the next call; the caller's buffer is written only when the whole text
 * fits it, so neither buffer can be overrun by a document that grew since
 * the last call.
 */
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "rzu_check.h"
#include "rzu_plainini.h"

/* Keeps an INI document as a tree of JSON nodes under one root and hands callers a record of
   function pointers to write, read, comment and print it. Values lie in one flat list under names
   such as "net[port" for key port of section net; sections have a list of their own, which sets
   the order of the output, and comments have a third. Writes and the parser both end in
   PlainINI_store, which registers the section before the value. The tree, the render buffer and
   the block share one allocator and are released together. */
static const char kCommentSuffix[] = "[comment";

/* section "[" key into name; 0, or -1 (logged) when it is too long. */
static int entry_name(const char* section, const char* key, char name[INI_NAME_MAX + 1]) {
    size_t s = strlen(section);
    size_t k = strlen(key);
    /* The limit counts the "[" but not the NUL, for which the buffer has one byte more: "net" and
       "port" give 3 + 1 + 4 = 8. */
    if (s + 1 + k > INI_NAME_MAX) {
        rzu_log_line(RZ_LOG_ERROR, "INI: Entry Name Too Long.");
        return -1;
    }
    memcpy(name, section, s);
    name[s] = '[';
    /* k + 1 bytes, so the key's own NUL ends the joined name. */
    memcpy(name + s + 1, key, k + 1);
    return 0;
}

/* Sets a value or comment node's text: in place when it fits the copy,
 * else a new copy of exactly its size. */
static int set_text(RZ_Alloc* a, JSON* node, const char* text) {
    size_t size = strlen(text) + 1;
    /* The size is kept in intValue, a 32-bit field, so a larger text could not be recorded. */
    if (size > INT32_MAX) {
        return INI_NO_MEMORY;
    }
    /* intValue is the size of the allocated copy, not of the present text. After "abc" (4 bytes) a
       write of "xy" reuses the copy and leaves intValue at 4, so a later "abc" still fits. */
    if (node->strValue != NULL && size <= (size_t)node->intValue) {
        memmove(node->strValue, text, size); /* text may be the tail of the old copy */
        return INI_OK;
    }
    /* The new copy is made before the old one is freed: text may point into the old copy, and on
       failure the node keeps its former value. */
    char* copy = (char*)a->memdup(a, text, size);
    if (copy == NULL) {
        return INI_NO_MEMORY;
    }
    a->freep(a, node->strValue);
    node->strValue = copy;
    node->intValue = (int32_t)size;
    return INI_OK;
}

/* Sets the text of member name of container, creating it at the end. */
static int put_member(RZ_Alloc* a, JSON* container, const char* name, const char* text) {
    /* An entry that exists keeps its node, and with it its place in the rendered order; only the
       text changes. */
    JSON* node = JSON_getObjectItem(container, name);
    if (node != NULL) {
        return set_text(a, node, text);
    }
    node = JSON_newItem(a, JSON_String);
    if (node == NULL) {
        return INI_NO_MEMORY;
    }
    node->key = a->strdup(a, name);
    if (node->key == NULL || set_text(a, node, text) != INI_OK) {
        /* The node is not linked to the container yet, so deleting it takes only the node and
           whatever text it already owns. */
        JSON_delete(node);
        return INI_NO_MEMORY;
    }
    node->parent = container;
    JSON_addItemToArray(container, node);
    return INI_OK;
}

/* A section is a null node that carries only its key. Adding a known name changes nothing, so
   callers may call this before every store. Failure is not logged here; the callers do that. */
int PlainINI_addSection(PlainINIBlock* block, const char* section) {
    if (JSON_getObjectItem(block->sectionNames, section) != NULL) {
        return INI_OK;
    }
    RZ_Alloc* a = block->allocator;
    JSON* node = JSON_createNull(a);
    if (node == NULL) {
        return INI_NO_MEMORY;
    }
    node->key = a->strdup(a, section);
    if (node->key == NULL) {
        JSON_delete(node);
        return INI_NO_MEMORY;
    }
    node->parent = block->sectionNames;
    JSON_addItemToArray(block->sectionNames, node);
    return INI_OK;
}

/* The name is checked before anything is changed, so an entry that is too long does not leave an
   empty section behind. If memory runs out at the value, the section just added stays. */
int PlainINI_store(PlainINIBlock* block, const char* section, const char* key, const char* value) {
    char name[INI_NAME_MAX + 1];
    if (entry_name(section, key, name) != 0) {
        return INI_TOO_LONG;
    }
    int result = PlainINI_addSection(block, section);
    if (result == INI_OK) {
        result = put_member(block->allocator, block->sectionKeys, name, value);
    }
    /* Only the memory failure is logged here; entry_name has already logged a name that is too
       long. */
    if (result == INI_NO_MEMORY) {
        rzu_log_line(RZ_LOG_ERROR, "INI: Out of Memory.");
    }
    return result;
}

/* Looks a comment up by the full entry name: the comment of "net[port" is filed as
   "net[port[comment". Returns null when there is none. */
const JSON* PlainINI_commentOf(PlainINIBlock* block, const char* entryName) {
    char name[INI_NAME_MAX + sizeof kCommentSuffix];
    size_t n = strlen(entryName);
    if (n > INI_NAME_MAX) {
        return NULL;
    }
    memcpy(name, entryName, n);
    /* sizeof counts the suffix's NUL, which ends the name; the buffer is sized by the same sum, so
       the longest accepted name just fits. */
    memcpy(name + n, kCommentSuffix, sizeof kCommentSuffix);
    return JSON_getObjectItem(block->comments, name);
}

const char* PlainINI_lineBreak(PlainINIBlock* block) {
    switch (block->lineBreak->intValue) {
        case RZ_PLAININI_CRLF:
            return "\r\n";
        case RZ_PLAININI_CR:
            return "\r";
        default:
            return "\n";
    }
}

/* ---- The object's operations ---- */

static const char* PlainINI_typeName(RZ_PlainINI* Public) {
    (void)Public;
    return "PlainINI";
}

/* 0 because nothing here takes a lock, while calls on one document share its tree and render
   buffer. */
static int PlainINI_threadsafe(RZ_PlainINI* Public) {
    (void)Public;
    return 0;
}

static const char kBanner[] =
    "===================================\033[32mINI FILE\033[0m"
    "===================================\n";

static void PlainINI_dump(RZ_PlainINI* Public) {
    fputs(kBanner, stdout);
    /* With 0 the renderer writes straight to stdout and leaves the render buffer alone. */
    PlainINI_render(ini_block(Public), 0);
    fputs(kBanner, stdout);
    fflush(stdout);
}

/* The allocator is read out of the block first, since the block itself is freed last. The section,
   entry, comment and line break nodes are children of root and go with it; the render buffer is
   separate. */
static void release(RZ_PlainINI* Public) {
    PlainINIBlock* block = ini_block(Public);
    RZ_Alloc* a = block->allocator;
    JSON_delete(block->root);
    a->freep(a, block->render);
    a->freep(a, block);
}

static void PlainINI_free(RZ_PlainINI* Public) {
    if (Public != NULL) {
        release(Public);
    }
}

/* A name, value or comment holding CR or LF would start a line of its own
 * in the text: a section or key of the writer's choosing. 1 when refused
 * (logged). */
static int refuse_line_break(const char* text) {
    if (strpbrk(text, "\r\n") == NULL) {
        return 0;
    }
    rzu_log_line(RZ_LOG_ERROR, "INI: Line Break Not Allowed.");
    return 1;
}

static int RZ_PlainPChar_write(RZ_PlainINI* Public, const char* section, const char* key,
                               const char* value) {
    RZ_EXPECT(RZ_NULL != section, -1);
    RZ_EXPECT(RZ_NULL != key, -1);
    RZ_EXPECT(RZ_NULL != value, -1);
    if (refuse_line_break(section) || refuse_line_break(key) || refuse_line_break(value)) {
        return -1;
    }
    /* A name that is too long and a lack of memory both become -1; only the log tells them apart. */
    return PlainINI_store(ini_block(Public), section, key, value) == INI_OK ? 0 : -1;
}

static int PlainINI_writeInt(RZ_PlainINI* Public, const char* section, const char* key, int value) {
    char text[16];
    /* The longest int, "-2147483648", takes 12 bytes with its NUL. */
    snprintf(text, sizeof text, "%d", value);
    return RZ_PlainPChar_write(Public, section, key, text);
}

static int PlainINI_writeFloat(RZ_PlainINI* Public, const char* section, const char* key,
                               double value) {
    char text[512]; /* "%f" of the largest double has 316 characters */
    /* Six decimals are kept, so 0.0000001 is stored as "0.000000". */
    snprintf(text, sizeof text, "%f", value);
    return RZ_PlainPChar_write(Public, section, key, text);
}

/* The result points at the document's own text, not a copy: a later write to the same entry or
   freeing the document can end its life. A parsed value that was quoted still has its quotes. def
   comes back for a missing entry or a name that is too long, null for a null section or key. */
static const char* RZ_PlainPChar_read(RZ_PlainINI* Public, const char* section, const char* key,
                                      const char* def) {
    RZ_EXPECT(RZ_NULL != section, NULL);
    RZ_EXPECT(RZ_NULL != key, NULL);
    char name[INI_NAME_MAX + 1];
    if (entry_name(section, key, name) != 0) {
        return def;
    }
    const JSON* entry = JSON_getObjectItem(ini_block(Public)->sectionKeys, name);
    return entry != NULL ? entry->strValue : def;
}

static int PlainINI_readInt(RZ_PlainINI* Public, const char* section, const char* key, int def) {
    char text[16];
    /* The default travels as text, so a missing entry runs through the same conversion and yields
       def again. Null is then left to mean a refused argument. */
    snprintf(text, sizeof text, "%d", def);
    const char* value = RZ_PlainPChar_read(Public, section, key, text);
    if (value == NULL) {
        return def;
    }
    /* Saturate as a 32-bit strtol would: "4294967296" reads 2147483647. */
    long n = strtol(value, NULL, 0);
    /* Base 0 follows the C prefixes: "0x1F" reads 31 and "010" reads 8. Text that does not start
       with a number gives 0, not def. The clamp matters where long is wider than int. */
    return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : (int)n;
}

/* The default passes through "%f" like a stored value, so for a missing entry 0.1234567 comes back
   as 0.123457. */
static double PlainINI_readFloat(RZ_PlainINI* Public, const char* section, const char* key,
                                 double def) {
    char text[512];
    snprintf(text, sizeof text, "%f", def);
    const char* value = RZ_PlainPChar_read(Public, section, key, text);
    return value != NULL ? atof(value) : def;
}

/* The entry need not exist: the comment is filed under its name and is rendered only once that
   entry has a value. A second comment on the same entry replaces the first. */
static int RZ_Plain_comment(RZ_PlainINI* Public, const char* section, const char* key,
                            const char* text) {
    RZ_EXPECT(RZ_NULL != section, -1);
    RZ_EXPECT(RZ_NULL != key, -1);
    if (text == NULL || refuse_line_break(text)) {
        return -1;
    }
    PlainINIBlock* block = ini_block(Public);
    char name[INI_NAME_MAX + sizeof kCommentSuffix];
    if (entry_name(section, key, name) != 0) {
        return -1;
    }
    strcat(name, kCommentSuffix);

    /* Each backslash starts a further comment line: the part before it
     * ends with " \" and a line break, the next begins with ";". */
    const char* joiner;
    switch (block->lineBreak->intValue) {
        case RZ_PLAININI_CRLF:
            joiner = " \\\r\r\n;";
            break;
        case RZ_PLAININI_CR:
            joiner = " \\\r;";
            break;
        default:
            joiner = " \\\n;";
            break;
    }
    size_t parts = 1;
    for (const char* p = strchr(text, '\\'); p != NULL; p = strchr(p + 1, '\\')) {
        ++parts;
    }
    /* Each backslash is dropped and a joiner put in its place. With LF the joiner has 4
       characters, so a text of a, backslash, b gives 3 - 1 + 4 = 6. */
    size_t length = strlen(text) - (parts - 1) + (parts - 1) * strlen(joiner);
    RZ_Alloc* a = block->allocator;
    char* joined = (char*)a->alloc(a, length + 1);
    if (joined == NULL) {
        rzu_log_line(RZ_LOG_ERROR, "INI: Out of Memory.");
        return -1;
    }
    char* out = joined;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\\') {
            size_t n = strlen(joiner);
            memcpy(out, joiner, n);
            out += n;
        } else {
            *out++ = *p;
        }
    }
    *out = '\0';
    int result = put_member(a, block->comments, name, joined);
    /* put_member stored its own copy, so the joined text is freed whether or not that worked. */
    a->freep(a, joined);
    if (result != INI_OK) {
        rzu_log_line(RZ_LOG_ERROR, "INI: Out of Memory.");
        return -1;
    }
    return 0;
}

/* On entry *text_len is the size of text, on return the size needed, also when the call fails
   because text is too small; the caller can then retry with a larger buffer. "[a]" and "k=1" with
   LF make 8 bytes: a size of 8 receives 7 characters and the NUL, a size of 7 an empty string and
   -1. If rendering fails, both stay untouched. */
static int RZ_Plain_toText(RZ_PlainINI* Public, char* text, int* text_len) {
    RZ_EXPECT(RZ_NULL != text, -1);
    RZ_EXPECT(RZ_NULL != text_len, -1);
    PlainINIBlock* block = ini_block(Public);
    long length = PlainINI_render(block, 1);
    if (length < 0 || length > INT_MAX) {
        rzu_log_line(RZ_LOG_ERROR, "INI: Out of Memory.");
        return -1;
    }
    int size = *text_len;
    *text_len = (int)length;
    int result = -1;
    /* A document without entries renders to 0 bytes but still needs one byte for the NUL. */
    if (length == 0 && size >= 1) {
        text[0] = '\0';
        result = 0;
    } else if (length > 0 && size >= length) {
        /* The NUL goes over the last byte of the text. */
        memcpy(text, block->render, (size_t)length - 1);
        text[length - 1] = '\0';
        result = 0;
    } else if (size >= 1) {
        text[0] = '\0';
    }
    /* Values may be private: no copy stays in the render buffer. */
    if (length > 0) {
        memset(block->render, 0, (size_t)length);
    }
    return result;
}

RZ_PlainINI* RZ_PlainINI_Create(RZ_Alloc* Alloctr) {
    RZ_EXPECT(RZ_NULL != Alloctr, NULL);
    PlainINIBlock* Privated = (PlainINIBlock*)Alloctr->alloc(Alloctr, sizeof(PlainINIBlock));
    RZ_EXPECT(RZ_NULL != Privated, NULL);
    Privated->allocator = Alloctr;
    JSON* root = JSON_createObject(Alloctr);
    JSON* members[4] = {JSON_createObject(Alloctr), JSON_createNumber(Alloctr, 0),
                        JSON_createObject(Alloctr), JSON_createObject(Alloctr)};
    /* The order must match members above and the indexes used below to fill the block. */
    static const char* const kNames[4] = {"SectionKeys", "LineBreak", "SectionNames", "Comments"};
    int ok = root != NULL;
    for (int i = 0; i < 4; ++i) {
        if (members[i] == NULL || !ok) {
            /* After a failure the remaining members are not linked to root, so they are deleted
               one by one; those already linked go with root. */
            JSON_delete(members[i]);
            ok = 0;
            continue;
        }
        members[i]->key = Alloctr->strdup(Alloctr, kNames[i]);
        members[i]->parent = root;
        /* Linked before its key is checked, so a member whose key could not be copied is still
           released through root. */
        JSON_addItemToArray(root, members[i]);
        ok = members[i]->key != NULL;
    }
    if (!ok) {
        rzu_log_line(RZ_LOG_ERROR, "INI: Out of Memory.");
        JSON_delete(root);
        Alloctr->freep(Alloctr, Privated);
        return NULL;
    }
    Privated->root = root;
    Privated->sectionKeys = members[0];
    Privated->lineBreak = members[1];
    Privated->sectionNames = members[2];
    Privated->comments = members[3];
    /* The handle is the address of a record inside the block, so it must be given back through
       release, which finds the block again, and not freed directly. */
    RZ_PlainINI* Public = &Privated->Public;
    Public->typeName = PlainINI_typeName;
    Public->dump = PlainINI_dump;
    Public->threadsafe = PlainINI_threadsafe;
    Public->free = PlainINI_free;
    Public->write = RZ_PlainPChar_write;
    Public->writeInt = PlainINI_writeInt;
    Public->writeFloat = PlainINI_writeFloat;
    Public->read = RZ_PlainPChar_read;
    Public->readInt = PlainINI_readInt;
    Public->readFloat = PlainINI_readFloat;
    Public->comment = RZ_Plain_comment;
    Public->toText = RZ_Plain_toText;
    return Public;
}

/* Only a lack of memory makes parsing fail, and then the partly filled document is released. Lines
   that cannot be read, or that are too long, are skipped. */
RZ_PlainINI* RZ_PlainINI_Parse(RZ_Alloc* Alloctr, const char* text) {
    RZ_PlainINI* Public;
    RZ_EXPECT(RZ_NULL != text, NULL);
    RZ_EXPECT(RZ_NULL != (Public = RZ_PlainINI_Create(Alloctr)), NULL);
    if (PlainINI_parseInto(ini_block(Public), text) != INI_OK) {
        release(Public);
        return NULL;
    }
    return Public;
}

/* Clears the caller's handle before releasing, so a second call with the same variable is logged
   and does nothing. */
void RZ_PlainINI_Free(RZ_PlainINI** INI_r) {
    RZ_EXPECT_VOID(RZ_NULL != INI_r);
    RZ_EXPECT_VOID(RZ_NULL != INI_r[0]);
    RZ_PlainINI* Public = *INI_r;
    *INI_r = NULL;
    release(Public);
}
