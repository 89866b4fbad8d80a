/*
 * PlainINI text: the line reader and the renderer.
 *
 * A carriage return at either end of a line (or of a name or value) is
 * treated like a space. That is what makes a rendered CR LF document read
 * back the same: toText drops the last byte of the text, so its last line
 * ends in a bare CR, which must not become part of the last value.
 */
#include <stdio.h>
#include <string.h>

#include "rzu_check.h"
#include "rzu_plainini.h"

enum { INI_LINE_MAX = 1024 };

static int is_blank(char c) {
    return c == ' ' || c == '\r';
}

/* Trims spaces and carriage returns from both ends of s[0..*n), in place
 * at the end; returns the new start. */
static char* trim(char* s, size_t* n) {
    while (*n > 0 && is_blank(*s)) {
        ++s;
        --*n;
    }
    while (*n > 0 && is_blank(s[*n - 1])) {
        --*n;
    }
    s[*n] = '\0';
    return s;
}

/* Reads one line (a copy, NUL-terminated, at most INI_LINE_MAX bytes). */
static int read_line(PlainINIBlock* block, char* line, char* section) {
    size_t n = strlen(line);
    /* The section rule sees the line with only its spaces trimmed: a
     * header may end in "]" or in a carriage return. */
    size_t spaced = n;
    char* start = line;
    while (spaced > 0 && *start == ' ') {
        ++start;
        --spaced;
    }
    while (spaced > 0 && start[spaced - 1] == ' ') {
        --spaced;
    }
    int header = spaced >= 1 && start[0] == '[' && spaced >= 2 &&
                 (start[spaced - 1] == ']' || start[spaced - 1] == '\r');

    char* s = trim(line, &n);
    if (n == 0 || s[0] == '#' || s[0] == ';') {
        return INI_OK;
    }
    if (header) {
        char* name = s + 1;
        size_t length = strcspn(name, "]");
        name = trim(name, &length);
        memcpy(section, name, length + 1);
        if (PlainINI_addSection(block, section) != INI_OK) {
            rzu_log_line(RZ_LOG_ERROR, "INI: Out of Memory.");
            return INI_NO_MEMORY;
        }
        return INI_OK;
    }
    char* equals = strchr(s, '=');
    if (equals == NULL) {
        return INI_OK; /* not a line we can read */
    }
    size_t keyLength = (size_t)(equals - s);
    char* key = trim(s, &keyLength);
    if (keyLength == 0) {
        return INI_OK;
    }
    char* rest = equals + 1;
    size_t restLength = strlen(rest);
    rest = trim(rest, &restLength);
    char* value = rest;
    const char* close = NULL;
    if (rest[0] == '"' || rest[0] == '\'') {
        close = strchr(rest + 1, rest[0]);
    }
    if (close != NULL) {
        rest[close - rest + 1] = '\0'; /* a quoted value keeps its quotes */
    } else {
        size_t valueLength = strcspn(rest, ";#");
        value = trim(rest, &valueLength);
    }
    int result = PlainINI_store(block, section, key, value);
    return result == INI_TOO_LONG ? INI_OK : result;
}

int PlainINI_parseInto(PlainINIBlock* block, const char* text) {
    char separator = strchr(text, '\n') != NULL ? '\n' : strchr(text, '\r') != NULL ? '\r' : '\0';
    int style = separator == '\r' ? RZ_PLAININI_CR : RZ_PLAININI_LF;
    char line[INI_LINE_MAX + 1];
    char section[INI_LINE_MAX + 1] = "";
    const char* p = text;
    for (;;) {
        const char* end = separator != '\0' ? strchr(p, separator) : NULL;
        size_t n = end != NULL ? (size_t)(end - p) : strlen(p);
        int crlf = separator == '\n' && end != NULL && n > 0 && p[n - 1] == '\r';
        if (crlf) {
            style = RZ_PLAININI_CRLF;
        }
        if (n <= INI_LINE_MAX) {
            memcpy(line, p, n);
            line[n] = '\0';
            if (crlf) {
                line[n - 1] = ' '; /* part of the line break */
            }
            if (read_line(block, line, section) != INI_OK) {
                return INI_NO_MEMORY;
            }
        }
        if (end == NULL) {
            break;
        }
        p = end + 1;
    }
    block->lineBreak->intValue = style;
    block->lineBreak->numValue = style;
    return INI_OK;
}

/* ---- Rendering ---- */

typedef struct Sink {
    PlainINIBlock* block;
    int toBuffer;
    size_t length;
    int failed;
} Sink;

static void emit(Sink* sink, const char* bytes, size_t n) {
    if (sink->failed || n == 0) {
        return;
    }
    if (!sink->toBuffer) {
        fwrite(bytes, 1, n, stdout);
        sink->length += n;
        return;
    }
    PlainINIBlock* block = sink->block;
    if (sink->length + n > block->renderCapacity) {
        size_t capacity = block->renderCapacity == 0 ? 256 : block->renderCapacity;
        while (capacity < sink->length + n) {
            capacity *= 2;
        }
        RZ_Alloc* a = block->allocator;
        char* grown = (char*)a->realloc(a, block->render, capacity);
        if (grown == NULL) {
            sink->failed = 1;
            return;
        }
        block->render = grown;
        block->renderCapacity = capacity;
    }
    memcpy(block->render + sink->length, bytes, n);
    sink->length += n;
}

static void emit_text(Sink* sink, const char* text) {
    emit(sink, text, strlen(text));
}

/* 1 when the entry name section "[" key belongs to section. */
static int in_section(const char* entryName, const char* section) {
    size_t n = strcspn(entryName, "[");
    return entryName[n] == '[' && strlen(section) == n && memcmp(entryName, section, n) == 0;
}

long PlainINI_render(PlainINIBlock* block, int toBuffer) {
    Sink sink = {block, toBuffer, 0, 0};
    const JSON* entries = block->sectionKeys->child;
    if (entries == NULL) {
        return 0;
    }
    const char* lb = PlainINI_lineBreak(block);
    for (const JSON* s = block->sectionNames->child; s != NULL && !sink.failed; s = s->next) {
        if (s->key == NULL || s->key[0] == '\0') {
            continue; /* entries before the first section are not shown */
        }
        emit_text(&sink, "[");
        emit_text(&sink, s->key);
        emit_text(&sink, "]");
        emit_text(&sink, lb);
        for (const JSON* e = entries; e != NULL; e = e->next) {
            if (!in_section(e->key, s->key)) {
                continue;
            }
            const JSON* comment = PlainINI_commentOf(block, e->key);
            if (comment != NULL && comment->strValue != NULL && comment->strValue[0] != '\0') {
                emit_text(&sink, ";");
                emit_text(&sink, comment->strValue);
                emit_text(&sink, lb);
            }
            emit_text(&sink, e->key + strlen(s->key) + 1);
            emit_text(&sink, "=");
            emit_text(&sink, e->strValue);
            emit_text(&sink, lb);
        }
    }
    return sink.failed ? -1 : (long)sink.length;
}
