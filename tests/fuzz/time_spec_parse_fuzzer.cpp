// Fuzz target of the time-specification parser: any bytes, under several
// todays, must keep every promise of time_spec_parse_broken. The
// pseudo-random test in time_spec_parse_test.cpp runs the same check in every
// ordinary build.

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
