/*
 * Walks small made-up directories and reads back what the search leaves on the screen: the date
 * line after each path, the frame and colours, the paging and the split of long entries. A walking
 * test creates its files, calls set_up_search, then walk, and only then looks at the window and
 * run_state. The date line is also checked directly, without a walk.
 */
#include "engine/search_listing.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/engine_fixture.h"
#include "screen/colours.h"

namespace {

using namespace engine_test;

class SearchListingTest : public EngineTest {
  protected:
    void thirty_files() {
        // Thirty entries fill two pages of 13 and leave 4 for a third. The two-digit numbers keep
        // name order the same as number order.
        for (int i = 1; i <= 30; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "c/f%02d", i);
            file(name);
            stamp(name, {1992, 6, 9, 14, 3, 0});
        }
        set_up_search();
    }
    static std::string entry(int i) {
        char text[40];
        std::snprintf(text, sizeof text, "C:\\f%02d 06-09-92 14:03 4", i);
        return text;
    }
};

TEST_F(SearchListingTest, the_date_line_shows_month_day_year_time_and_size) {
    struct Case {
        EntryStamp stamp;
        std::int64_t size;
        const char* expected;
    };
    // Years count from 1900, so 2001 shows as 101. The last size does not fit in 32 bits.
    const Case cases[] = {
        {{6, 9, 92, 14, 3}, 12345, " 06-09-92 14:03 12345"},
        {{1, 1, 80, 0, 0}, 0, " 01-01-80 00:00 0"},
        {{2, 3, 101, 4, 5}, 7, " 02-03-101 04:05 7"},
        {{12, 31, 207, 23, 59}, 5000000000, " 12-31-207 23:59 5000000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(date_line(c.stamp, c.size), c.expected);
    }
    // A DOS date holds the years since 1980 above the month and day, so 12 means 1992, shown as
    // 92. The low five bits of the time count two-second units, which the line leaves out.
    const EntryStamp unpacked = entry_stamp_of((12 << 9) | (6 << 5) | 9, (14 << 11) | (3 << 5) | 8);
    EXPECT_EQ(date_line(unpacked, 1), " 06-09-92 14:03 1");
}

TEST_F(SearchListingTest, an_entry_from_2000_on_shows_a_three_digit_year) {
    file("c/a.txt", std::string(12345, 'x'));
    stamp("c/a.txt", {2001, 2, 3, 4, 5, 6});
    set_up_search();

    walk();

    EXPECT_EQ(window_line(0), "C:\\a.txt 02-03-101 04:05 12345");
    EXPECT_EQ(run_state.current_path, "C:\\a.txt 02-03-101 04:05 12345")
        << "the date line is appended to the entry's path";
}

TEST_F(SearchListingTest, the_search_window_has_its_title_and_colours) {
    file("c/a.txt");
    set_up_search();

    walk();

    EXPECT_EQ(text_at(5, 35, "[ SEARCH ]"), "[ SEARCH ]") << dump();
    EXPECT_EQ(attribute_at(5, 35), compose_attribute(1, 15));
    EXPECT_EQ(character_at(5, 6), 0xC9);
    EXPECT_EQ(attribute_at(5, 6), compose_attribute(1, 1));
    EXPECT_EQ(attribute_at(6, 7), compose_attribute(1, 3));
    // Rows 5 to 19 and columns 6 to 73 make 15 by 68, the text area plus a border on each side.
    EXPECT_EQ(character_at(19, 73), 0xBC) << "13 lines of 66 columns";
    EXPECT_EQ(run_state.op_window_open, 1);
}

TEST_F(SearchListingTest, a_full_window_pauses_and_each_key_starts_a_new_page) {
    struct Case {
        const char* keys;
        int first, last;  // entries on the page shown
        bool paused;
    };
    const Case cases[] = {{"", 1, 13, true}, {"x", 14, 26, true}, {"xx", 27, 30, false}};
    for (const Case& c : cases) {
        fresh();
        thirty_files();
        answer(c.keys);

        const RunOutcome outcome = walk();

        EXPECT_EQ(outcome.keys_used_up, c.paused) << c.keys;
        for (int i = c.first; i <= c.last; ++i) {
            EXPECT_EQ(window_line(i - c.first), entry(i)) << c.keys << window_lines();
        }
        if (c.last - c.first < RUN_WINDOW_LAST_LINE) {
            EXPECT_EQ(window_line(c.last - c.first + 1), "") << "cleared: " << c.keys;
        }
        if (c.paused) {
            EXPECT_EQ(text_at(22, 26, " Press any key to continue"), " Press any key to continue")
                << dump();
            EXPECT_EQ(attribute_at(22, 26), compose_attribute(14, 1));
        } else {
            EXPECT_EQ(run_state.search_line, 4);
            EXPECT_EQ(run_state.match_count, 30);
        }
    }
}

TEST_F(SearchListingTest, an_entry_over_66_characters_takes_two_lines) {
    const std::string folder(50, 'L');
    for (int i = 1; i <= 7; ++i) {
        const std::string name = "c/" + folder + "/file" + std::to_string(i);
        file(name);
        stamp(name, {1992, 6, 9, 14, 3, 0});
    }
    set_up_search();

    const RunOutcome outcome = walk();

    ASSERT_TRUE(outcome.keys_used_up) << "the seventh entry would start on the last line";
    const std::string first = "C:\\" + folder + "\\file1 06-09-92 14:03 4";
    ASSERT_GT(first.size(), 66u);
    EXPECT_EQ(window_line(0) + " " + window_line(1), first) << window_lines();
    EXPECT_EQ(window_line(10) + " " + window_line(11),
              "C:\\" + folder + "\\file6 06-09-92 14:03 4");
    EXPECT_EQ(window_line(12), "");
    EXPECT_EQ(run_state.search_line, 12);
}

}  // namespace
