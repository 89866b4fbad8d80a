// The public headers as C11 (headers_c_test.c) and as C++20 (here).
#include <gtest/gtest.h>

#include "rz/rzutils.h"

extern "C" int rzutils_c_caller(void);

TEST(RzHeaders, UsableFromC11AndCxx20) {
    EXPECT_EQ(rzutils_c_caller(), 0);
    static_assert(sizeof(RZ_TermTbl) == 128);
}
