/*
 * Argument checks and assertions of every RZ function.
 *
 * RZ_EXPECT(cond, failure) logs at warn level
 *     "\"<function>() @ <line>\" Expect Condition ( \"<cond>\" )."
 * and returns the failure value. The condition text is the source text
 * after macro expansion, so RZ_NULL appears as "(((void *)0))" and size
 * macros as their values; callers and tests match these texts.
 *
 * RZ_ASSERT(cond) guards an invariant: when it is broken it logs at alert
 * level "\"<function>()\" Assertion Condition ( \"<cond>\" ) @ <line>."
 * with the condition as written (not expanded) and ends the process with
 * exit code 1.
 */
#ifndef RZU_CHECK_H
#define RZU_CHECK_H

#include "rzu_log.h"

/* The library's null constant, written so that checks print it as
 * "(((void *)0))"; the spacing is part of the text. */
// clang-format off
#define RZ_NULL (((void *)0))
#define RZ_Nil (((void *)0))
// clang-format on

#define RZU_STRINGIFY_(x) #x
#define RZU_EXPANDED_TEXT(x) RZU_STRINGIFY_(x)

#define RZ_EXPECT(cond, failure)                                            \
    do {                                                                    \
        if (!(cond)) {                                                      \
            rzu_expect_failed(__func__, __LINE__, RZU_EXPANDED_TEXT(cond)); \
            return failure;                                                 \
        }                                                                   \
    } while (0)

#define RZ_EXPECT_VOID(cond)                                                \
    do {                                                                    \
        if (!(cond)) {                                                      \
            rzu_expect_failed(__func__, __LINE__, RZU_EXPANDED_TEXT(cond)); \
            return;                                                         \
        }                                                                   \
    } while (0)

#define RZ_ASSERT(cond)                                   \
    do {                                                  \
        if (!(cond)) {                                    \
            rzu_assert_failed(__func__, #cond, __LINE__); \
        }                                                 \
    } while (0)

/* Every object block starts with the allocator handle, then the family's
 * private part, then the public record; the handle is the address of the
 * public record. */
#define RZU_CONTAINER_OF(ptr, type, member) ((type*)(void*)((char*)(ptr)-offsetof(type, member)))

#endif
