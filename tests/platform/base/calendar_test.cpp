/*
 * Checks the century exceptions of the leap year rule: 1900 and 2100 divide by 100 but not by 400,
 * so they are common years, while 2000 and 2400 are leap years.
 */
#include "platform/base/calendar.h"

#include <gtest/gtest.h>

namespace {

TEST(Calendar, leap_years_follow_the_gregorian_rule_at_the_century_edges) {
    struct Case {
        int year;
        bool leap;
    };
    const Case cases[] = {{1980, true}, {1981, false}, {1900, false}, {2000, true},
                          {2024, true}, {2099, false}, {2100, false}, {2400, true}};
    for (const Case& c : cases)
        EXPECT_EQ(calendar_leap_year(c.year), c.leap) << c.year;
}

}  // namespace
