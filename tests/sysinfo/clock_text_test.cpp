/*
 * Checks how a typed time or date is split into three numbers and how its year is widened, by
 * running tables of entries through the two functions.
 */
#include "sysinfo/clock_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ClockText, two_separators_between_digit_fields_no_longer_than_their_buffers) {
    struct Case {
        std::string text;
        bool accepted;
        int first, second, third;
    };
    // An empty second or third field reads as 0, but the first needs a digit: "12::" passes and
    // ":1:1" does not. The fields hold 2, 2 and 6 digits.
    const Case cases[] = {
        {"23:16:42", true, 23, 16, 42},     {"06-09-92", true, 6, 9, 92},
        {"1\\2/1992", true, 1, 2, 1992},    {"12::", true, 12, 0, 0},
        {"1:2:999999", true, 1, 2, 999999}, {"1:2:1000000", false, 0, 0, 0},
        {"123:1:1", false, 0, 0, 0},        {"1:123:1", false, 0, 0, 0},
        {":1:1", false, 0, 0, 0},           {"1:1", false, 0, 0, 0},
        {"1:1:1:1", false, 0, 0, 0},        {"1:a:1", false, 0, 0, 0},
        {"1:1: 1", false, 0, 0, 0},         {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ClockNumbers numbers;
        ASSERT_EQ(clock_text_parse(c.text, numbers), c.accepted) << c.text;
        if (!c.accepted) continue;
        EXPECT_EQ(numbers.first, c.first) << c.text;
        EXPECT_EQ(numbers.second, c.second) << c.text;
        EXPECT_EQ(numbers.third, c.third) << c.text;
    }
}

TEST(ClockText, two_digit_years_are_the_1900s_and_longer_ones_as_typed) {
    // A year below 100 gets 1900 added, so 80 gives 1980, while 492 stays 492.
    EXPECT_EQ(clock_date_year(80), 1980);
    EXPECT_EQ(clock_date_year(0), 1900);
    EXPECT_EQ(clock_date_year(99), 1999);
    EXPECT_EQ(clock_date_year(1980), 1980);
    EXPECT_EQ(clock_date_year(492), 492);
}

}  // namespace
