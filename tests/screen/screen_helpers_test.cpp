/*
 * Checks three helpers: a date test, a padding function that works inside the caller's buffer, and
 * a reader of 16-bit words by offset and segment. The first two need no screen and use plain
 * tests. The reader takes its values from the virtual video state, so it needs the fixture.
 */
#include "screen/screen_helpers.h"

#include <gtest/gtest.h>

#include <cstring>

#include "screen/text_output.h"
#include "support/virtual_session.h"

namespace {

TEST(ValidateDate, accepts_real_dates_and_refuses_impossible_ones) {
    struct Case {
        int year, month, day;
        int result;
    };
    // Years below 100 count from 1900, so 0 means 1900 and 96 means 1996. The accepted range ends
    // at 9999.
    const Case cases[] = {
        {0, 2, 29, -1},                     // 1900 is not a leap year
        {1900, 2, 29, -1}, {96, 2, 29, 0},  // 1996
        {2000, 2, 29, 0},  {2100, 2, 29, -1}, {2024, 2, 29, 0},  {2023, 2, 29, -1},
        {1992, 13, 1, -1}, {1992, 0, 1, -1},  {1992, 4, 31, -1}, {1992, 4, 30, 0},
        {1992, 12, 31, 0}, {1992, 1, 0, -1},  {10000, 1, 1, -1}, {-1, 1, 1, -1},
        {9999, 12, 31, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validate_date(c.year, c.month, c.day), c.result)
            << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST(PadLeft, shifts_the_text_and_fills) {
    char text[16] = "ABC";
    // The result is the number of characters added, not the new length.
    EXPECT_EQ(pad_left(3, '.', text, sizeof text), 3);
    EXPECT_STREQ(text, "...ABC");
    EXPECT_EQ(pad_left(0, '.', text, sizeof text), 0);
    EXPECT_STREQ(text, "...ABC");
    EXPECT_EQ(pad_left(-1, '.', text, sizeof text), -1);
    EXPECT_STREQ(text, "...ABC");
}

TEST(PadLeft, refuses_what_would_overflow_the_buffer) {
    char text[8] = "ABCD";
    // Four blanks and four letters would fill all 8 bytes and leave none for the terminating zero.
    // Three blanks fit exactly.
    EXPECT_EQ(pad_left(4, ' ', text, sizeof text), -1);
    EXPECT_STREQ(text, "ABCD");
    EXPECT_EQ(pad_left(3, ' ', text, sizeof text), 3);
    EXPECT_STREQ(text, "   ABCD");
}

class PeekWordTest : public VirtualScreenTest {};

TEST_F(PeekWordTest, reads_video_memory_and_the_bios_video_fields) {
    put_string_at(0, 1, 14, 1, "Z");
    // Offset 2 is the second cell. Its character is the low byte and its attribute, 14 on 1, the
    // high byte.
    EXPECT_EQ(peek_word(2, 0xB800), 0x1E00 | 'Z');
    // The mode is a single byte, so the high byte, which belongs to the next field, is masked off.
    EXPECT_EQ(peek_word(0x49, 0x40) & 0xFF, 3);
    EXPECT_EQ(peek_word(0x4A, 0x40), 80);
    EXPECT_EQ(peek_word(0x63, 0x40), 0x3D4);
    EXPECT_EQ(peek_word(0x1234, 0x9000), 0);
    // The monochrome mode moves the text to segment 0xB000 and the port to 0x3B4.
    video().video_mode = VIDEO_MODE_MONO;
    EXPECT_EQ(peek_word(2, 0xB000), 0x1E00 | 'Z');
    EXPECT_EQ(peek_word(0x63, 0x40), 0x3B4);
}

}  // namespace
