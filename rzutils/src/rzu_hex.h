/*
 * The value of one hexadecimal digit, for the parsers of the library
 * (JSON \u escapes, percent-decoding). Inline: both callers sit in
 * per-character loops.
 */
#ifndef RZU_HEX_H
#define RZU_HEX_H

/* 0..15 for '0'-'9', 'a'-'f' and 'A'-'F'; -1 for any other character. */
static inline int rzu_hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

#endif
