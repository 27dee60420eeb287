// The find-first name test on any pattern and name: the first byte says
// where the input splits into the two.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/dos/dos_find.h"

namespace {

std::string ascii_case_flipped(std::string_view text) {
    std::string flipped(text);
    for (char& c : flipped) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) c ^= 0x20;
    }
    return flipped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = data[0] % (rest.size() + 1);
    const std::string_view pattern = rest.substr(0, split);
    const std::string_view name = rest.substr(split);

    const bool matches = dos_pattern_matches(pattern, name);
    FUZZ_CHECK(dos_pattern_matches(pattern, name) == matches, "two tests of one name differ");
    FUZZ_CHECK(
        dos_pattern_matches(ascii_case_flipped(pattern), ascii_case_flipped(name)) == matches,
        "ASCII case changed the answer");
    FUZZ_CHECK(dos_pattern_matches("*", name), "\"*\" missed a name");
    if (name.find_first_of("*?") == std::string_view::npos &&
        (name.empty() || name.back() != '.')) {
        FUZZ_CHECK(dos_pattern_matches(name, name), "a plain name does not match itself");
    }
    // A star at the end only widens the match (a name with no dot may have
    // matched through "NAME.*", which a further star is not).
    if (matches && name.find('.') != std::string_view::npos &&
        (pattern.empty() || pattern.back() != '.')) {
        FUZZ_CHECK(dos_pattern_matches(std::string(pattern) + "*", name),
                   "a trailing star narrowed");
    }
    return 0;
}
