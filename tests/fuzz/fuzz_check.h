#pragma once
// A broken promise ends the run with its reason, so that libFuzzer keeps the
// input that broke it as a crash file.

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, reason)                               \
    do {                                                            \
        if (!(condition)) {                                         \
            std::fprintf(stderr, "broken promise: %s\n", (reason)); \
            std::abort();                                           \
        }                                                           \
    } while (0)
