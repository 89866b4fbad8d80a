/*
 * PlainINI: an INI document parsed from text or built empty, read and
 * written by section and key, given per-key comments, and turned back into
 * INI text with the line-break style it was read with.
 *
 * The document lives on the caller's allocator (a JSON tree inside it).
 * Lookups are exact and case-sensitive: "[Net]" and "[net]" are different
 * sections. This is a document in memory, not a profile file: nothing is
 * read from or written to disk.
 *
 * Reading text (RZ_PlainINI_Parse):
 *  1. The line-break style comes from the text: LF (0) when it holds a line
 *     feed, CR LF (1) when some line ends in CR LF, CR (2) when it holds
 *     only carriage returns.
 *  2. Lines are trimmed of spaces and carriage returns at both ends; lines
 *     longer than 1024 characters, empty lines and comments (";" or "#")
 *     are skipped: comments in the text are not kept.
 *  3. "[name]" starts a section; "key = value" stores a value. A value in
 *     double or single quotes keeps its quotes; any other value is cut at
 *     the first ";" or "#" and trimmed. Lines before the first section go
 *     to the section "", which the rendered text does not show.
 *  4. The name section "[" key of an entry has at most 255 characters;
 *     longer entries are refused ("INI: Entry Name Too Long.").
 *
 * Rendering (toText, dump): every section in order of first appearance
 * as "[name]", then its entries in order, each preceded by ";" and its
 * comment when it has one, as key=value, every line ended by the
 * document's line break; nothing at all when the document has no entry.
 *
 * Threads: one thread at a time (threadsafe answers 0).
 */
#ifndef RZ_PLAININI_H
#define RZ_PLAININI_H

#include "rz/alloc.h"

RZ_BEGIN_DECLS

enum {
    RZ_PLAININI_LF = 0,   /* "\n" */
    RZ_PLAININI_CRLF = 1, /* "\r\n" */
    RZ_PLAININI_CR = 2    /* "\r" */
};

typedef struct RZ_PlainINI RZ_PlainINI;
struct RZ_PlainINI {
    RZ_OBJECT_HEADER(RZ_PlainINI); /* typeName "PlainINI"; dump prints the text between banners */
    /* Stores a copy of value under section and key (the section is added
     * when new): 0, or -1 (null argument, entry name too long, no memory, a
     * CR or LF in section, key or value: "INI: Line Break Not Allowed."). */
    int (*write)(RZ_PlainINI* self, const char* section, const char* key, const char* value);
    int (*writeInt)(RZ_PlainINI* self, const char* section, const char* key, int value); /* "%d" */
    int (*writeFloat)(RZ_PlainINI* self, const char* section, const char* key,
                      double value); /* "%f" */
    /* The stored text (valid until the entry is written again or the
     * document freed), else def; null for a null section or key. */
    const char* (*read)(RZ_PlainINI* self, const char* section, const char* key, const char* def);
    /* The value read by strtol in base 0 ("0x1F" is 31, "010" is 8; a
     * quoted number is 0), saturated to the 32-bit range; def when absent. */
    int (*readInt)(RZ_PlainINI* self, const char* section, const char* key, int def);
    /* The value read by atof; def when absent. */
    double (*readFloat)(RZ_PlainINI* self, const char* section, const char* key, double def);
    /* Sets the comment shown above the entry; each backslash in text starts
     * a further ";" line. 0, or -1 (a CR or LF in text is refused as by
     * write). */
    int (*comment)(RZ_PlainINI* self, const char* section, const char* key, const char* text);
    /* Renders the document into text. *text_len holds the buffer's size on
     * entry and receives the full length L of the rendered text. The buffer
     * receives the text without its last byte (the end of the last line
     * break) and a NUL, L bytes in all: 0. When L bytes do not fit, -1
     * with L stored and an empty text (when the size allows one); also -1
     * for a null argument or no memory ("INI: Out of Memory."). */
    int (*toText)(RZ_PlainINI* self, char* text, int* text_len);
};

/* An empty document (line-break style LF), or null. */
RZ_API RZ_PlainINI* RZ_PlainINI_Create(RZ_Alloc* Alloctr);
/* A document holding the text's sections and values, or null (null text,
 * no memory). */
RZ_API RZ_PlainINI* RZ_PlainINI_Parse(RZ_Alloc* Alloctr, const char* text);
/* Frees the document and sets *INI_r to null. */
RZ_API void RZ_PlainINI_Free(RZ_PlainINI** INI_r);

RZ_END_DECLS

#endif
