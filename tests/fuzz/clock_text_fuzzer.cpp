// The TIME (SET) and DATE (SET) text on any bytes: an accepted text is two
// separators between digit fields no longer than their buffers, and gives
// back the numbers its digits spell.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "sysinfo/clock_text.h"

namespace {

bool separator(char c) {
    return c == '\\' || c == '/' || c == ':' || c == '-';
}

// The field's number, or -1 when it holds a non-digit or is too long.
int field_value(std::string_view field, std::size_t capacity) {
    if (field.size() > capacity) return -1;
    int value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The dialog's line input holds at most 10 characters, but the parse must
    // not care.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ClockNumbers numbers;
    const bool accepted = clock_text_parse(text, numbers);
    ClockNumbers again;
    FUZZ_CHECK(clock_text_parse(text, again) == accepted, "two parses of one text differ");

    // An independent reading of the rule.
    std::string_view fields[3];
    std::size_t count = 0, start = 0;
    bool well_formed = !text.empty() && text[0] >= '0' && text[0] <= '9';
    for (std::size_t i = 0; i <= text.size() && well_formed; ++i) {
        if (i < text.size() && !separator(text[i])) continue;
        if (count == 3) {
            well_formed = false;
            break;
        }
        fields[count++] = text.substr(start, i - start);
        start = i + 1;
    }
    int values[3] = {-1, -1, -1};
    if (well_formed && count == 3) {
        values[0] = field_value(fields[0], CLOCK_FIRST_DIGITS);
        values[1] = field_value(fields[1], CLOCK_SECOND_DIGITS);
        values[2] = field_value(fields[2], CLOCK_THIRD_DIGITS);
    }
    const bool expected =
        well_formed && count == 3 && values[0] >= 0 && values[1] >= 0 && values[2] >= 0;
    FUZZ_CHECK(accepted == expected, "accepted a text the rule refuses, or the other way");
    if (!accepted) return 0;
    FUZZ_CHECK(
        numbers.first == values[0] && numbers.second == values[1] && numbers.third == values[2],
        "numbers that are not the typed digits");
    FUZZ_CHECK(again.first == numbers.first && again.second == numbers.second &&
                   again.third == numbers.third,
               "two parses give different numbers");
    FUZZ_CHECK(numbers.first <= 99 && numbers.second <= 99 && numbers.third <= 999999,
               "a number past its field");
    const int year = clock_date_year(numbers.third);
    FUZZ_CHECK(numbers.third < 100 ? year >= 1900 && year < 2000 : year == numbers.third,
               "a two-digit year outside the 1900s, or a longer one changed");
    return 0;
}
