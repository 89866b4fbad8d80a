/*
 * XML documents: the in-place parser and tree functions (cezxml_*) and the
 * XML object (RZ_XML_*).
 *
 * cezxml_parse_str parses a caller's text in place into a tree of element
 * records: names, attribute values and text of the tree are pieces of that
 * text, terminated where they end and decoded in place; only what had to
 * grow is copied into blocks of the tree's allocator. The text must stay
 * allocated and unchanged while the tree lives (for UTF-16 input the tree
 * points into its converted copy instead).
 *
 * Invariants of a tree:
 *  1. Children of an element form three chains: document order (ordered,
 *     from child), the name chain (sibling, from child: one element per
 *     distinct name, in order of first appearance) and for each name the
 *     same-name chain (next).
 *  2. offset is the number of bytes of the parent's text ahead of the
 *     element; all bits set means "after everything".
 *  3. Every block of a tree comes from the allocator of its root; elements
 *     move between trees only when both use the same allocator.
 *  4. flags: CEZXML_NAMEM the element owns its name, CEZXML_TXTM it owns
 *     its text, CEZXML_DUP only while cezxml_set_attr runs.
 *
 * Errors: a parse always returns a root; cezxml_error gives
 * "[error near line %d]: %s" for the first error met, "" when none, and the
 * root keeps the part of the tree read before the error. Entity
 * replacement (with entity look-ups) is bounded by a work budget of 100
 * times the text and at least 64 KiB; past it the parse ends with "entity
 * expansion too large". A block that cannot be taken ends it with "out of
 * memory". Deep or long documents never recurse: parsing, serialising and
 * freeing walk the tree in loops.
 *
 * Threads: no locks, no writable global state; a tree and its allocator
 * are used by one thread at a time.
 *
 * The element record is also the RZ object handle of a document made by
 * RZ_XML_Create or RZ_XML_Parse: only such a root fills the four object
 * slots.
 */
#ifndef RZ_XML_H
#define RZ_XML_H

#include <stdarg.h>

#include "rz/alloc.h"

/* The parser sources can be built into another library on the C heap
 * under other names; that build defines CEZXML_API itself. */
#ifndef CEZXML_API
#define CEZXML_API RZ_API
#endif

RZ_BEGIN_DECLS

enum {
    CEZXML_ERRL = 128, /* error text: at most 127 characters and a NUL */
    CEZXML_NAMEM = 0x80,
    CEZXML_TXTM = 0x40,
    CEZXML_DUP = 0x20
};

typedef struct cezxml cezxml;
typedef cezxml* cezxml_t;

struct cezxml {
    RZ_OBJECT_HEADER(cezxml); /* null except in a document of RZ_XML_ */
    RZ_Alloc* allocator;      /* every block of the element comes from it */
    char* serialized;         /* text of the last cezxml_toxml, owned */
    char* name;
    char** attr; /* name, value, ..., null, marks text; see cezxml_set_attr */
    char* txt;   /* character content, "" when none */
    char** ent;  /* root only: entity names ("lt;") and replacements */
    uint32_t off;
    cezxml* next;    /* same name, same parent */
    cezxml* sibling; /* first element of the next name, same parent */
    cezxml* ordered; /* next element in document order, same parent */
    cezxml* child;   /* first child in document order */
    cezxml* parent;
    uint16_t flags;
    /* Private hints that keep appending and measuring cheap on long
     * documents; only the tree functions use them. */
    cezxml* tailChild;    /* last child in document order */
    cezxml* tailSameName; /* in a first-of-name element: end of its chain */
    const char* txtLenOf; /* txt for which txtLen holds strlen(txt) */
    size_t txtLen;
};

/* A document root: an element record followed by the document's state. */
typedef struct cezxml_root {
    struct cezxml xml;
    cezxml* cur;  /* insertion point while parsing, null after the root's end tag */
    char* m;      /* the caller's source text */
    int32_t len;  /* -1 would mean the root owns m; never set by the library */
    char* u;      /* UTF-8 conversion of UTF-16 input, owned */
    char* s;      /* work text start */
    char* e;      /* work text end */
    char*** attr; /* default-attribute lists of the internal DTD */
    char*** pi;   /* processing-instruction lists */
    uint16_t standalone;
    char err[CEZXML_ERRL];
    /* Private to the parser. */
    size_t budget; /* entity replacement work still allowed */
} cezxml_root;
typedef cezxml_root* cezxml_root_t;

/* Parsing and navigation. */
CEZXML_API cezxml_t cezxml_parse_str(RZ_Alloc* Alloctr, char* s, size_t len);
CEZXML_API const char* cezxml_error(cezxml_t xml);
CEZXML_API cezxml_t cezxml_child(cezxml_t xml, const char* name);
CEZXML_API cezxml_t cezxml_idx(cezxml_t xml, int idx);
CEZXML_API const char* cezxml_attr(cezxml_t xml, const char* attr);
/* Name/index pairs ended by a null or empty name or a negative index. */
CEZXML_API cezxml_t cezxml_get(cezxml_t xml, ...);
CEZXML_API cezxml_t cezxml_vget(cezxml_t xml, va_list ap);
CEZXML_API const char** cezxml_pi(cezxml_t xml, const char* target);

/* Building. A new root, or null when no block can be taken. */
CEZXML_API cezxml_t cezxml_new(RZ_Alloc* Alloctr, const char* name);
CEZXML_API cezxml_t cezxml_insert(cezxml_t xml, cezxml_t dest, size_t off);

/* Steps of the parser. cezxml_decode returns the text itself or a new
 * block; when its budget or memory runs out it returns what it decoded so
 * far. cezxml_ent_ok returns 0 when text reaches name through entities
 * (or when the walk grows past its bound), else 1. cezxml_internal_dtd
 * returns 1 when no error has been recorded. cezxml_str2utf8 returns the
 * converted text or null (not UTF-16, or no memory). */
CEZXML_API cezxml_t cezxml_err(cezxml_root_t root, char* s, const char* err, ...) RZ_PRINTF(3, 4);
CEZXML_API char* cezxml_decode(RZ_Alloc* Alloctr, char* s, char** ent, char t);
CEZXML_API cezxml_t cezxml_open_tag(cezxml_root_t root, char* name, char** attr);
CEZXML_API void cezxml_char_content(cezxml_root_t root, char* s, size_t len, char t);
CEZXML_API cezxml_t cezxml_close_tag(cezxml_root_t root, char* name, char* s);
CEZXML_API int cezxml_ent_ok(char* name, char* s, char** ent);
CEZXML_API void cezxml_proc_inst(cezxml_root_t root, char* s, size_t len);
CEZXML_API short cezxml_internal_dtd(cezxml_root_t root, char* s, size_t len);
CEZXML_API char* cezxml_str2utf8(RZ_Alloc* Alloctr, char** s, size_t* len);

/* Editing. Null elements give null. add_child and set_txt copy the texts
 * given; set_attr copies name and value and removes the attribute for a
 * null value. cut takes an element (with its descendants) out of its
 * parent's chains; free releases an element, its descendants and every
 * element after it in its parent's document order (cut it first). */
CEZXML_API cezxml_t cezxml_add_child(cezxml_t xml, const char* name, size_t off);
CEZXML_API cezxml_t cezxml_set_txt(cezxml_t xml, const char* txt);
CEZXML_API cezxml_t cezxml_set_attr(cezxml_t xml, const char* name, const char* value);
CEZXML_API cezxml_t cezxml_set_flag(cezxml_t xml, short flag);
CEZXML_API cezxml_t cezxml_cut(cezxml_t xml);
CEZXML_API void cezxml_free(cezxml_t xml);
CEZXML_API void cezxml_free_attr(cezxml_t xml);

/* Serialising. cezxml_toxml keeps the text in the element (valid until
 * its next toxml or its release); null for a null element or when memory
 * runs out. ampencode and toxml_r append to a buffer of the allocator and
 * return it, or null (buffer left to the caller) when it cannot grow. */
CEZXML_API char* cezxml_toxml(cezxml_t xml);
CEZXML_API char* cezxml_ampencode(RZ_Alloc* Alloctr, const char* s, size_t len, char** dst,
                                  size_t* dlen, size_t* max, short a);
CEZXML_API char* cezxml_toxml_r(cezxml_t xml, char** s, size_t* len, size_t* max, size_t start,
                                char*** attr);

/* The XML object. Argument checks log one warn-level line. */
RZ_API cezxml_t RZ_XML_Create(RZ_Alloc* Alloctr, const char* name);
/* len 0: the whole NUL-terminated text. The text is changed in place and
 * must outlive the document. A document is returned also for a text with
 * an error (cezxml_error tells). */
RZ_API cezxml_t RZ_XML_Parse(RZ_Alloc* Alloctr, char* text, size_t len);
RZ_API int RZ_XML_Free(cezxml_t* XML_r);
RZ_API cezxml_t RZ_XML_SetAttr(cezxml_t EzXML, const char* name, const char* value);
RZ_API const char* RZ_XML_GetAttr(cezxml_t EzXML, const char* name, const char* def);
RZ_API cezxml_t RZ_XML_SetText(cezxml_t EzXML, const char* text);
RZ_API const char* RZ_XML_GetText(cezxml_t EzXML);
RZ_API cezxml_t RZ_XML_PutElement(cezxml_t EzXML, cezxml_t EzElement, size_t offset);
RZ_API cezxml_t RZ_XML_AddElement(cezxml_t EzXML, cezxml_t EzElement);
RZ_API cezxml_t RZ_XML_PutElementByName(cezxml_t EzXML, const char* name, size_t offset);
RZ_API cezxml_t RZ_XML_AddElementByName(cezxml_t EzXML, const char* name);
RZ_API int RZ_XML_HasElement(cezxml_t EzXML, const char* name);
RZ_API cezxml_t RZ_XML_NextElement(cezxml_t EzXML);
RZ_API const char* RZ_XML_ToText(cezxml_t EzXML);
/* The allocator of an element, or of any RZ object that keeps it right
 * behind its four object slots (a JSON node does). */
RZ_API RZ_Alloc* RZ_XML_Allocator(void* EzXML);
/* Always null. */
RZ_API cezxml_t RZ_XML_GetElement(cezxml_t EzXML, ...);
RZ_API cezxml_t RZ_XML_GetElementByID(cezxml_t EzXML, ...);

RZ_END_DECLS

#endif
