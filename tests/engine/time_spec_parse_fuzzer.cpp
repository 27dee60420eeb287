// Fuzz target of the time-specification parser: any bytes, under several
// todays, must keep every promise of time_spec_parse_broken. Not part of the
// CMake build (the default GCC build has no libFuzzer). By hand, from the
// repository's top directory:
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -Itests
//       tests/engine/time_spec_parse_fuzzer.cpp src/engine/time_spec_parse.cpp
//       -o /tmp/time_spec_parse_fuzzer     (one command line)
//   /tmp/time_spec_parse_fuzzer -max_len=64 -max_total_time=60
//
// The pseudo-random test in time_spec_parse_test.cpp runs the same check in
// every ordinary build.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/time_spec_parse_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const int today : time_spec_check_todays()) {
        const std::string broken = time_spec_parse_broken(text, today);
        if (!broken.empty()) {
            std::fprintf(stderr, "today %d: %s\n", today, broken.c_str());
            std::abort();
        }
    }
    return 0;
}
