/*
 * Where the XML parser takes and gives back memory: the tree's RZ
 * allocator, or the C heap in a build with CEZXML_HEAP (see
 * cezxml_impl.h). Nothing else of the parser touches an allocator.
 */
#include <stdlib.h>
#include <string.h>

#include "cezxml_impl.h"

#ifdef CEZXML_HEAP
#include <malloc.h>
#endif

/* Allocates, resizes, copies and frees the parser's blocks, and tears down attribute lists by the
   ownership marks kept behind their closing null. The shared empty list below stands for "none",
   so a loop over a list ends at once without a null test. It is static memory and must never be
   released. */
char* cezxml_nil_[1] = {NULL};

void* cezxml_take_(RZ_Alloc* a, size_t size) {
#ifdef CEZXML_HEAP
    (void)a;
    /* Callers count on zeroed memory: cezxml_add_child leaves several fields of a new element
       unset. */
    return calloc(1, size == 0 ? 1 : size);
#else
    return a->alloc(a, size);
#endif
}

void* cezxml_realloc_(RZ_Alloc* a, void* ptr, size_t size) {
#ifdef CEZXML_HEAP
    (void)a;
    /* realloc with size 0 may free the block and return null, which callers would read as failure. */
    return realloc(ptr, size == 0 ? 1 : size);
#else
    return a->realloc(a, ptr, size);
#endif
}

void cezxml_release_(RZ_Alloc* a, void* ptr) {
#ifdef CEZXML_HEAP
    (void)a;
    free(ptr);
#else
    if (ptr != NULL) {
        a->freep(a, ptr);
    }
#endif
}

size_t cezxml_capacity_(RZ_Alloc* a, const void* ptr) {
#ifdef CEZXML_HEAP
    (void)a;
    return malloc_usable_size((void*)ptr);
#else
    int length = a->length(a, ptr);
    return length < 0 ? 0 : (size_t)length;
#endif
}

char* cezxml_strdup_(RZ_Alloc* a, const char* s) {
    size_t n = strlen(s) + 1;
    char* copy = (char*)cezxml_take_(a, n);
    if (copy != NULL) {
        memcpy(copy, s, n);
    }
    return copy;
}

void cezxml_free_attr_list_(RZ_Alloc* a, char** attr) {
    if (attr == NULL || attr == cezxml_nil_) {
        return;
    }
    size_t i = 0;
    while (attr[i] != NULL) {
        i += 2;
    }
    /* Two attributes take six entries, n0 v0 n1 v1 null marks: i stops at 4 and the marks are at
       5. */
    char* marks = attr[i + 1];
    for (size_t k = 0; marks != NULL && marks[k] != '\0' && 2 * k < i; ++k) {
        if (marks[k] & CEZXML_NAMEM) {
            cezxml_release_(a, attr[2 * k]);
        }
        if (marks[k] & CEZXML_TXTM) {
            cezxml_release_(a, attr[2 * k + 1]);
        }
    }
    cezxml_release_(a, marks);
    cezxml_release_(a, attr);
}

size_t cezxml_text_length_(cezxml_t xml) {
    /* The cache is keyed by pointer alone, so a text changed in place needs txtLenOf reset. */
    if (xml->txtLenOf != xml->txt) {
        xml->txtLen = strlen(xml->txt);
        xml->txtLenOf = xml->txt;
    }
    return xml->txtLen;
}
