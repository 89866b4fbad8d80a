/*
 * Plain string and memory helpers: memseek, TrimSpaces and the library's
 * own forms of the C helpers that glibc also defines.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "rz/plain.h"
#include "rzu_plain.h"

/* Provides stateless helpers for searching, splitting, copying, formatting and trimming C strings
   and memory. Searches and tokens yield pointers into the caller's own data; only rz_strndup
   allocates, and its caller must free the copy. Case folding covers A to Z alone, so rz_strcasestr
   does not depend on the locale. */
static int ascii_lower(int c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

void* rz_rawmemchr(const void* mem, int c) {
    const unsigned char* p = (const unsigned char*)mem;
    unsigned char wanted = (unsigned char)c;
    /* There is no length limit, so the wanted byte must occur in the memory or the loop runs past
       its end. */
    while (*p != wanted) {
        ++p;
    }
    return (void*)p;
}

char* rz_strcasestr(const char* text, const char* needle) {
    if (text == NULL || needle == NULL || text[0] == '\0') {
        return NULL;
    }
    size_t n = strlen(needle);
    for (const char* p = text; *p != '\0'; ++p) {
        size_t i = 0;
        while (i < n && p[i] != '\0' &&
               ascii_lower((unsigned char)p[i]) == ascii_lower((unsigned char)needle[i])) {
            ++i;
        }
        /* An empty needle matches at the first character, though empty text has already returned
           null. */
        if (i == n) {
            return (char*)p;
        }
    }
    return NULL;
}

char* rz_strtok_r(char* text, const char* delimiters, char** state) {
    if (delimiters == NULL || state == NULL) {
        return NULL;
    }
    char* p = text != NULL ? text : *state;
    if (p == NULL) {
        return NULL;
    }
    /* Skipping the whole run of delimiters means no empty tokens: "a,,b" split at "," gives "a",
       then "b". The text must be writable, since the delimiter after a token is overwritten. */
    p += strspn(p, delimiters);
    if (*p == '\0') {
        *state = p;
        return NULL;
    }
    char* token = p;
    p += strcspn(p, delimiters);
    if (*p != '\0') {
        *p = '\0';
        *state = p + 1;
    } else {
        *state = p;
    }
    return token;
}

char* rz_strndup(const char* text, size_t n) {
    if (text == NULL) {
        return NULL;
    }
    /* Reads at most n bytes, so text need not be terminated within them. */
    size_t length = strnlen(text, n);
    char* copy = (char*)malloc(length + 1);
    if (copy != NULL) {
        memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

int rz_vsnprintf(char* buf, size_t size, const char* fmt, va_list args) {
    return vsnprintf(buf, size, fmt, args);
}

int rz_snprintf(char* buf, size_t size, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(buf, size, fmt, args);
    va_end(args);
    return n;
}

void* memseek(const void* mem, size_t len, const void* pattern, size_t patternLen) {
    if (mem == NULL || pattern == NULL || len == 0 || patternLen == 0 || patternLen > len) {
        return NULL;
    }
    const unsigned char* m = (const unsigned char*)mem;
    const unsigned char* pat = (const unsigned char*)pattern;
    if (patternLen == 1) {
        return memchr(m, pat[0], len);
    }
    /* The last start tried is len - patternLen: with 5 bytes and a pattern of 3, i stops at 2. */
    for (size_t i = 0; i + patternLen <= len; ++i) {
        if (m[i] == pat[0] && memcmp(m + i + 1, pat + 1, patternLen - 1) == 0) {
            return (void*)(m + i);
        }
    }
    return NULL;
}

char* TrimSpaces(const char* text, char* buffer, size_t size) {
    if (text == NULL || buffer == NULL || size == 0) {
        return NULL;
    }
    /* Looking one byte past size tells text that is too long from text that just fits. The limit
       applies before trimming: with size 4, "abcde" returns null, " ab " gives "ab", and "abcd" is
       cut to "abc" to leave room for the terminator. */
    size_t length = strnlen(text, size + 1);
    if (length > size) {
        return NULL;
    }
    const char* start = text;
    const char* end = text + length;
    while (start < end && *start == ' ') {
        ++start;
    }
    while (end > start && end[-1] == ' ') {
        --end;
    }
    size_t n = (size_t)(end - start);
    if (n > size - 1) {
        n = size - 1;
    }
    memcpy(buffer, start, n);
    buffer[n] = '\0';
    return buffer;
}
