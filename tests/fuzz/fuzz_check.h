// fuzz_check.h: how a fuzz target states a property of its input's result.
// A property that does not hold aborts, so libFuzzer keeps the input as a
// crash with its stack; nothing is printed, nothing is counted.
#pragma once

#include <cstdlib>

namespace fuzz {

inline void Check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

}  // namespace fuzz
