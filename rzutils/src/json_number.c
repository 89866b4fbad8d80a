/*
 * Printed form of a JSON number, identical to the printf formats it stands
 * for, without printf's cost where the result is certain.
 *
 * The forms: an integral value inside the 32-bit range prints as "%d";
 * other integral values below 1e60 as "%.0f"; magnitudes under 1e-6 or
 * over 1e9 as "%e"; the rest as "%f"; non-finite values as null.
 *
 * Why not printf alone: printing a numbers-heavy document spent most of its
 * time in printf's exact decimal conversion (several hundred ns a number,
 * and the printer formats every number twice: once to measure, once to
 * write). Here the six-decimal digits are found by scaling in long double
 * (64-bit mantissa): the scaled value's error is far below 1e-6 of a unit,
 * so unless it lies within a margin of a rounding tie its nearest integer
 * is the one printf's exact arithmetic gives. Values near a tie, and
 * integral values of 2^64 and more, still go through snprintf.
 */
#include <float.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "rzu_json.h"

/* 10^0 .. 10^27 are exact in long double. */
static const long double kPow10L[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                      1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                      1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L,
                                      1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

enum { EXACT_POW10_MAX = 27 };

/* Distance from a tie below which the rounding is left to snprintf. */
#define TIE_MARGIN 1e-4L

static char* put_uint(char* out, uint64_t value) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) {
        *out++ = digits[--n];
    }
    return out;
}

/* width digits of value, zero-padded. */
static char* put_padded(char* out, uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = (char)('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

/* x * 10^k */
static long double scale10(long double x, int k) {
    if (k >= 0) {
        return k <= EXACT_POW10_MAX ? x * kPow10L[k] : x * powl(10.0L, (long double)k);
    }
    return -k <= EXACT_POW10_MAX ? x / kPow10L[-k] : x * powl(10.0L, (long double)k);
}

/* The nearest integer of r >= 0, or -1 when r lies too near a tie. */
static int64_t round_certain(long double r) {
    long double whole = floorl(r);
    long double fraction = r - whole;
    if (fabsl(fraction - 0.5L) < TIE_MARGIN) {
        return -1;
    }
    return (int64_t)whole + (fraction > 0.5L ? 1 : 0);
}

static size_t fallback(char* out, const char* format, double d) {
    int n = snprintf(out, JSON_NUMBER_TEXT_MAX, format, d);
    return n > 0 ? (size_t)n : 0;
}

/* "%f": |d| in [1e-6, 1e9]. */
static size_t format_fixed(char* out, double d) {
    int64_t n = round_certain((long double)fabs(d) * 1e6L);
    if (n < 0) {
        return fallback(out, "%f", d);
    }
    char* p = out;
    if (d < 0) {
        *p++ = '-';
    }
    p = put_uint(p, (uint64_t)n / 1000000);
    *p++ = '.';
    p = put_padded(p, (uint64_t)n % 1000000, 6);
    *p = '\0';
    return (size_t)(p - out);
}

/* "%e": seven significant digits. */
static size_t format_exponent(char* out, double d) {
    double magnitude = fabs(d);
    int binary;
    frexp(magnitude, &binary);
    int e = (int)floor((binary - 1) * 0.30102999566398120);
    long double r = scale10((long double)magnitude, 6 - e);
    for (int tries = 0; tries < 2 && (r < 1e6L || r >= 1e7L); ++tries) {
        e += r < 1e6L ? -1 : 1;
        r = scale10((long double)magnitude, 6 - e);
    }
    int64_t n = r >= 1e6L && r < 1e7L ? round_certain(r) : -1;
    if (n < 0) {
        return fallback(out, "%e", d);
    }
    if (n == 10000000) {
        n = 1000000;
        ++e;
    }
    char* p = out;
    if (d < 0) {
        *p++ = '-';
    }
    *p++ = (char)('0' + n / 1000000);
    *p++ = '.';
    p = put_padded(p, (uint64_t)n % 1000000, 6);
    *p++ = 'e';
    *p++ = e < 0 ? '-' : '+';
    int exponent = e < 0 ? -e : e;
    p = exponent < 100 ? put_padded(p, (uint64_t)exponent, 2) : put_uint(p, (uint64_t)exponent);
    *p = '\0';
    return (size_t)(p - out);
}

/* "%.0f" of an integral value. */
static size_t format_integral(char* out, double d) {
    double magnitude = fabs(d);
    if (magnitude >= 18446744073709551616.0) {
        return fallback(out, "%.0f", d);
    }
    char* p = out;
    if (d < 0) {
        *p++ = '-';
    }
    p = put_uint(p, (uint64_t)magnitude);
    *p = '\0';
    return (size_t)(p - out);
}

size_t JSON_formatNumber(double d, int32_t intValue, char out[JSON_NUMBER_TEXT_MAX]) {
    if (!isfinite(d)) {
        memcpy(out, "null", 5);
        return 4;
    }
    if (fabs((double)intValue - d) <= DBL_EPSILON && d >= -2147483648.0 && d <= 2147483647.0) {
        char* p = out;
        uint32_t magnitude = (uint32_t)intValue;
        if (intValue < 0) {
            *p++ = '-';
            magnitude = 0u - magnitude;
        }
        p = put_uint(p, magnitude);
        *p = '\0';
        return (size_t)(p - out);
    }
    if (fabs(floor(d) - d) <= DBL_EPSILON && fabs(d) < 1.0e60) {
        return format_integral(out, d);
    }
    if (fabs(d) < 1.0e-6 || fabs(d) > 1.0e9) {
        return format_exponent(out, d);
    }
    return format_fixed(out, d);
}
