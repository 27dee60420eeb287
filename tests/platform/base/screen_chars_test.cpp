/*
 * Checks how text is measured, cut and split into screen cells. A unit is either one plain byte or
 * a UTF-8 sequence enclosed in two 0x7F bytes, and a doubled 0x7F stands for that code's own
 * glyph. This reading applies when the current backend says it shows Unicode, so the fixture
 * installs a virtual terminal with that switched on.
 */
#include "platform/base/screen_chars.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/backend.h"
#include "platform/terminal/virtual_backend.h"

namespace {

TEST(ScreenChars, each_character_takes_its_columns) {
    struct Case {
        char32_t code;
        int columns;
    };
    // Zero and -1 differ: a combining mark is accepted and adds no width to its base character,
    // while -1 marks a code that can't be shown at all.
    const Case cases[] = {
        {U'a', 1},      {0x142, 1},   {0x3B8, 1},   {0x5D0, 1},    // Latin, Greek, Hebrew
        {0x5831, 2},    {0x3042, 2},  {0xAC00, 2},  {0xFF21, 2},   // CJK, kana, Hangul, fullwidth
        {0x20000, 2},   {0x301, 0},   {0x5B4, 0},   {0x20DD, 0},   // combining and enclosing
        {0x1F, -1},     {0x7F, -1},   {0x85, -1},                  // controls
        {0x200B, -1},   {0x200D, -1}, {0x202E, -1}, {0x2066, -1},  // zero-width, bidi
        {0xFEFF, -1},   {0x2028, -1}, {0xFFFE, -1}, {0xD800, -1},  // BOM, separator, non-chars
        {0x110000, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unicode_columns(c.code), c.columns) << std::hex << static_cast<unsigned>(c.code);
}

class ScreenTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        terminal.set_shows_unicode(true);
        set_backend(&terminal);
    }
    // The backend is held by pointer, so it is cleared before the terminal member is destroyed.
    void TearDown() override { set_backend(nullptr); }
    VirtualBackend terminal;
};

// "a", a wide character, "b", a character with a mark, the mark's own glyph.
const std::string TEXT =
    "a\x7F\xE5\xA0\xB1\x7F"
    "b\x7F"
    "e\xCC\x81\x7F\x7F\x7F";

TEST_F(ScreenTextTest, a_text_is_measured_in_columns_and_cut_between_units) {
    EXPECT_EQ(screen_columns(TEXT), 6);
    // The count matches the columns by chance: the wide character is one character in two columns,
    // while e and its mark are two characters in one.
    EXPECT_EQ(screen_characters(TEXT), 6) << "the mark is a character of the host's text";
    struct Case {
        int columns;
        std::size_t bytes;
    };
    // A unit that does not fit whole is left out. With 2 columns, "a" takes one and the wide
    // character needs two, so the cut stays at byte 1. With 3 it fits, and its 5 bytes move the
    // cut to 6.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 6}, {4, 7}, {5, 12}, {6, 14}, {9, 14}};
    for (const Case& c : cases)
        EXPECT_EQ(screen_fit(TEXT, c.columns), c.bytes) << c.columns;
}

TEST_F(ScreenTextTest, units_cut_short_or_holding_no_character_show_as_a_question_mark) {
    const std::string broken[] = {
        "\x7F\xE5\xA0",          // no closing mark
        "\x7F\xE5\x7F",          // not UTF-8
        "\x7F\xE2\x80\x8B\x7F",  // a zero-width space
    };
    for (const std::string& text : broken) {
        const ScreenUnit unit = screen_unit(text, 0);
        EXPECT_EQ(unit.character, '?');
        EXPECT_TRUE(unit.plane.empty());
        EXPECT_EQ(unit.columns, 1);
        // The whole broken unit is consumed, so stepping on by its bytes gets past it and shows
        // one question mark.
        EXPECT_EQ(unit.bytes, text.size());
    }
}

TEST_F(ScreenTextTest, outside_a_utf8_terminal_every_byte_is_a_cell) {
    terminal.set_shows_unicode(false);
    EXPECT_EQ(screen_columns(TEXT), static_cast<int>(TEXT.size()));
    // Three columns are now three bytes, even though that cuts through the enclosed wide
    // character.
    EXPECT_EQ(screen_fit(TEXT, 3), 3U);
    EXPECT_EQ(screen_unit(TEXT, 1).character, 0x7F);
}

}  // namespace
