/*
 * Argument checks, assertions and log shortcuts of RzEmbedded.
 *
 * The library reaches the RZ log only through RzUtils' exported record
 * (RZ_Log()), so its lines obey the same threshold and hook as those of
 * RzUtils, and it prints them in the family's exact forms:
 *
 * RZE_EXPECT(cond, failure) logs at warn level
 *     "\"<function>() @ <line>\" Expect Condition ( \"<cond>\" )."
 * and returns the failure value. The condition text is the source text
 * after macro expansion, so RZ_NULL appears as "(((void *)0))" and
 * constants as their values; callers and tests match these texts.
 *
 * RZE_ASSERT(cond) guards an invariant: when it is broken it logs at alert
 * level "\"<function>()\" Assertion Condition ( \"<cond>\" ) @ <line>."
 * with the condition as written and ends the process with exit code 1.
 */
#ifndef RZE_CHECK_H
#define RZE_CHECK_H

#include <stddef.h>

#include "rz/log.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The family's null constant, spelled so that checks print it as
 * "(((void *)0))"; the spacing is part of the text. */
// clang-format off
#ifndef RZ_NULL
#define RZ_NULL (((void *)0))
#endif
#ifndef RZ_Nil
#define RZ_Nil (((void *)0))
#endif
// clang-format on

void rze_expect_failed(const char* func, int line, const char* cond);
void rze_assert_failed(const char* func, const char* cond, int line) __attribute__((noreturn));

#define RZE_STRINGIFY_(x) #x
#define RZE_EXPANDED_TEXT(x) RZE_STRINGIFY_(x)

#define RZE_EXPECT(cond, failure)                                           \
    do {                                                                    \
        if (!(cond)) {                                                      \
            rze_expect_failed(__func__, __LINE__, RZE_EXPANDED_TEXT(cond)); \
            return failure;                                                 \
        }                                                                   \
    } while (0)

#define RZE_EXPECT_VOID(cond)                                               \
    do {                                                                    \
        if (!(cond)) {                                                      \
            rze_expect_failed(__func__, __LINE__, RZE_EXPANDED_TEXT(cond)); \
            return;                                                         \
        }                                                                   \
    } while (0)

/* Logs the expect line for cond without returning; for checks whose
 * failure path has to release something first. Evaluates to cond. */
#define RZE_CHECK(cond) \
    ((cond) ? 1 : (rze_expect_failed(__func__, __LINE__, RZE_EXPANDED_TEXT(cond)), 0))

#define RZE_ASSERT(cond)                                  \
    do {                                                  \
        if (!(cond)) {                                    \
            rze_assert_failed(__func__, #cond, __LINE__); \
        }                                                 \
    } while (0)

/* Every object block holds the allocator and the private part in front of
 * the public record; the handle is the address of the public record. */
#define RZE_CONTAINER_OF(ptr, type, member) ((type*)(void*)((char*)(ptr)-offsetof(type, member)))

#define RZE_LOG_ALERT(...) RZ_Log()->alert(__VA_ARGS__)
#define RZE_LOG_ERROR(...) RZ_Log()->error(__VA_ARGS__)
#define RZE_LOG_WARN(...) RZ_Log()->warn(__VA_ARGS__)
#define RZE_LOG_INFO(...) RZ_Log()->info(__VA_ARGS__)
#define RZE_LOG_DEBUG(...) RZ_Log()->debug(__VA_ARGS__)

#ifdef __cplusplus
}
#endif

#endif
