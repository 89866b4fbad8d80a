/*
 * The argument-check and assertion lines of rze_check.h, printed through
 * RzUtils' log record.
 */
#include <stdlib.h>

#include "rze_check.h"

void rze_expect_failed(const char* func, int line, const char* cond) {
    RZ_Log()->warn("\"%s() @ %d\" Expect Condition ( \"%s\" ).", func, line, cond);
}

void rze_assert_failed(const char* func, const char* cond, int line) {
    RZ_Log()->alert("\"%s()\" Assertion Condition ( \"%s\" ) @ %d.", func, cond, line);
    exit(1);
}
