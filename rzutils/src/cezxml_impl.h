/*
 * What the XML parser sources (cezxml_*.c) share: the allocation seam, the
 * optional renaming, and the few internal helpers between the files.
 *
 * The same sources build two ways:
 *  - in RzUtils (default): blocks come from the tree's RZ allocator and the
 *    cezxml_* names are exports;
 *  - as a private copy inside another library: compile with
 *        CEZXML_HEAP=1            blocks come from malloc/calloc/free; the
 *                                 allocator arguments are ignored (pass
 *                                 null) and the element's allocator stays
 *                                 null;
 *        CEZXML_PREFIX=<prefix>   every cezxml_* name (and the internal
 *                                 helpers) becomes <prefix><rest>, with
 *                                 hidden visibility;
 *        CEZXML_NO_DTD=1          a document type declaration is an error
 *                                 ("DTD not allowed"), so no entity is
 *                                 ever declared: for protocol messages
 *                                 from untrusted peers, which never need
 *                                 one.
 *    Such a copy never meets the RZ log and needs nothing of RzUtils but
 *    its headers. Callers in that library include this header (not
 *    rz/xml.h directly) so that their calls are renamed too.
 */
#ifndef CEZXML_IMPL_H
#define CEZXML_IMPL_H

#include <stddef.h>
#include <string.h>

#ifdef CEZXML_PREFIX
#define CEZXML_API
#define CEZXML_CAT2_(a, b) a##b
#define CEZXML_CAT_(a, b) CEZXML_CAT2_(a, b)
#define CEZXML_RENAME(rest) CEZXML_CAT_(CEZXML_PREFIX, rest)
#define cezxml_parse_str CEZXML_RENAME(parse_str)
#define cezxml_error CEZXML_RENAME(error)
#define cezxml_child CEZXML_RENAME(child)
#define cezxml_idx CEZXML_RENAME(idx)
#define cezxml_attr CEZXML_RENAME(attr)
#define cezxml_get CEZXML_RENAME(get)
#define cezxml_vget CEZXML_RENAME(vget)
#define cezxml_pi CEZXML_RENAME(pi)
#define cezxml_new CEZXML_RENAME(new)
#define cezxml_insert CEZXML_RENAME(insert)
#define cezxml_err CEZXML_RENAME(err)
#define cezxml_decode CEZXML_RENAME(decode)
#define cezxml_open_tag CEZXML_RENAME(open_tag)
#define cezxml_char_content CEZXML_RENAME(char_content)
#define cezxml_close_tag CEZXML_RENAME(close_tag)
#define cezxml_ent_ok CEZXML_RENAME(ent_ok)
#define cezxml_proc_inst CEZXML_RENAME(proc_inst)
#define cezxml_internal_dtd CEZXML_RENAME(internal_dtd)
#define cezxml_str2utf8 CEZXML_RENAME(str2utf8)
#define cezxml_add_child CEZXML_RENAME(add_child)
#define cezxml_set_txt CEZXML_RENAME(set_txt)
#define cezxml_set_attr CEZXML_RENAME(set_attr)
#define cezxml_set_flag CEZXML_RENAME(set_flag)
#define cezxml_cut CEZXML_RENAME(cut)
#define cezxml_free CEZXML_RENAME(free)
#define cezxml_toxml CEZXML_RENAME(toxml)
#define cezxml_free_attr CEZXML_RENAME(free_attr)
#define cezxml_ampencode CEZXML_RENAME(ampencode)
#define cezxml_toxml_r CEZXML_RENAME(toxml_r)
#define cezxml_nil_ CEZXML_RENAME(nil_)
#define cezxml_take_ CEZXML_RENAME(take_)
#define cezxml_realloc_ CEZXML_RENAME(realloc_)
#define cezxml_release_ CEZXML_RENAME(release_)
#define cezxml_strdup_ CEZXML_RENAME(strdup_)
#define cezxml_capacity_ CEZXML_RENAME(capacity_)
#define cezxml_free_attr_list_ CEZXML_RENAME(free_attr_list_)
#define cezxml_decode_ CEZXML_RENAME(decode_)
#define cezxml_ent_ok_ CEZXML_RENAME(ent_ok_)
#define cezxml_text_length_ CEZXML_RENAME(text_length_)
#endif

#include "rz/xml.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef CEZXML_HEAP
#define CEZXML_ALLOCATOR_OK(a) ((void)(a), 1)
#else
#define CEZXML_ALLOCATOR_OK(a) ((a) != NULL)
#endif

/* The four white-space characters of XML. */
#define CEZXML_WS "\t\r\n "

/* Whether c is one of them. */
static inline int cezxml_is_ws(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/* An element's name, "" for one without. */
static inline const char* cezxml_name_of(const cezxml* xml) {
    return xml->name != NULL ? xml->name : "";
}

/* The shared empty list: one null entry, never written, never freed. */
extern char* cezxml_nil_[1];

/* Allocation seam. take gives size zero-filled bytes; realloc keeps the
 * old block when it cannot grow; capacity is the usable size of a block
 * (at least what was asked). */
void* cezxml_take_(RZ_Alloc* a, size_t size);
void* cezxml_realloc_(RZ_Alloc* a, void* ptr, size_t size);
void cezxml_release_(RZ_Alloc* a, void* ptr);
size_t cezxml_capacity_(RZ_Alloc* a, const void* ptr);
char* cezxml_strdup_(RZ_Alloc* a, const char* s);

/* Releases an attribute list (owned names, values, marks, array); the
 * shared empty list and null are left alone. */
void cezxml_free_attr_list_(RZ_Alloc* a, char** attr);

/* Budgeted forms of decode and ent_ok. *budget counts entity look-ups and
 * replacement bytes; *status becomes CEZXML_OVER_BUDGET or CEZXML_NO_MEMORY
 * when one ran out (the result is then cut). */
enum { CEZXML_OK = 0, CEZXML_OVER_BUDGET = 1, CEZXML_NO_MEMORY = 2 };
char* cezxml_decode_(RZ_Alloc* a, char* s, char** ent, char t, size_t* budget, int* status);
int cezxml_ent_ok_(const char* name, const char* s, char** ent, size_t* budget, int* status);

/* strlen(xml->txt), remembered in the element while the text stays. */
size_t cezxml_text_length_(cezxml_t xml);

/* The budget of a text of len bytes: 100 times its length, at least 64 KiB. */
static inline size_t cezxml_budget_for(size_t len) {
    size_t budget = len > (size_t)-1 / 100 ? (size_t)-1 : len * 100;
    return budget < 65536 ? 65536 : budget;
}

#ifdef __cplusplus
}
#endif

#endif
