/*
 * Checks two helpers that compare the virtual screen with a drawn picture: screen_shows compares
 * characters, and colours_show compares attributes through a legend of letters. Before each test
 * the fixture draws a small framed box at rows 10 to 12, columns 30 to 36, straight into video
 * memory. The tests then hold pictures against it, spoil single cells, and look at both the
 * verdict and the wording of the failure message.
 */
#include "support/screen_picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/video_memory.h"
#include "support/virtual_session.h"

namespace {

// Cells written straight into the model, so only the helper is under test.
void put(int row, int column, std::string_view characters, std::uint8_t attribute) {
    for (const char character : characters) {
        // A cell is two bytes, the character code and then its attribute. The column is a by-value
        // copy, so stepping it here does not reach the caller.
        const int offset = video_offset(0, row, column++);
        video().memory[offset] = static_cast<std::uint8_t>(character);
        video().memory[offset + 1] = attribute;
    }
}

// Looks for a fragment, so a test pins the part of the message it is about and leaves the rest
// free.
bool mentions(const ::testing::AssertionResult& result, const std::string& text) {
    return std::string(result.message()).find(text) != std::string::npos;
}

class ScreenPictureTest : public VirtualScreenTest {
  protected:
    void SetUp() override {
        VirtualScreenTest::SetUp();
        // The bytes are code page 437 frame characters. The frame has attribute 0x1E and the five
        // cells inside it 0x17, which gives the colour tests two areas to tell apart.
        put(10, 30, "\xC9\xCD\xCD\xCD\xCD\xCD\xBB", 0x1E);
        put(11, 30, "\xBA", 0x1E);
        put(11, 31, " Yes ", 0x17);
        put(11, 36, "\xBA", 0x1E);
        put(12, 30, "\xC8\xCD\xCD\xCD\xCD\xCD\xBC", 0x1E);
    }
};

TEST_F(ScreenPictureTest, a_matching_picture_passes) {
    EXPECT_TRUE(screen_shows(10, 30,
                             {
                                 "╔═════╗",
                                 "║ Yes ║",
                                 "╚═════╝",
                             }));
}

TEST_F(ScreenPictureTest, rows_cover_only_as_many_cells_as_they_have_characters) {
    // Rows of one, three and no characters: the second covers columns 30 to 32, and the empty one
    // compares nothing and so cannot fail.
    EXPECT_TRUE(screen_shows(10, 30, {"╔", "║ Y", ""}));
    EXPECT_TRUE(screen_shows(11, 32, {"Yes"}));
}

TEST_F(ScreenPictureTest, glyphs_beyond_the_frames_are_written_as_their_unicode_characters) {
    // Codes such as 0x01, 0x1A and 0x7F are control codes in a text stream, but in video memory
    // they have glyphs of their own.
    put(3, 0, "\x01\x1A\x82\xB1\xDB\xE1\xF8\x7F", 0x07);
    EXPECT_TRUE(screen_shows(3, 0, {"☺→é▒█ß°⌂"}));
}

TEST_F(ScreenPictureTest, one_wrong_cell_fails_and_the_message_names_its_row_and_column) {
    // " Yes " starts at column 31, so this replaces the Y at column 32.
    put(11, 32, "N", 0x17);
    const ::testing::AssertionResult result = screen_shows(10, 30,
                                                           {
                                                               "╔═════╗",
                                                               "║ Yes ║",
                                                               "╚═════╝",
                                                           });
    EXPECT_FALSE(result);
    EXPECT_TRUE(mentions(result, "1 cell differs")) << result.message();
    EXPECT_TRUE(mentions(result, "row 11, column 32: expected 'Y' (0x59), got 'N' (0x4E)"))
        << result.message();
    // The expected row stands on the left and the screen's row on the right; a row that matches
    // has no ">" before it.
    EXPECT_TRUE(mentions(result, "  10 |╔═════╗|  |╔═════╗|")) << result.message();
    EXPECT_TRUE(mentions(result, "> 11 |║ Yes ║|  |║ Nes ║|")) << "the wrong row is marked\n"
                                                               << result.message();
    // The caret belongs under the right-hand picture: 6 characters of row label and bar, 7 cells,
    // 4 characters of bars and gap, then 2 cells before the N make 19.
    EXPECT_TRUE(mentions(result, "\n" + std::string(19, ' ') + "^\n")) << "under the wrong cell\n"
                                                                       << result.message();
}

TEST_F(ScreenPictureTest, a_picture_outside_the_screen_or_outside_code_page_437_fails) {
    // "ab" just fits in columns 78 and 79 of the last row; "cd" would need row 25.
    const ::testing::AssertionResult off_screen = screen_shows(24, 78, {"ab", "cd"});
    EXPECT_FALSE(off_screen);
    EXPECT_TRUE(mentions(off_screen, "screen row 25")) << off_screen.message();
    EXPECT_FALSE(screen_shows(0, 79, {"ab"}));
    EXPECT_FALSE(screen_shows(-1, 0, {"a"}));

    // The euro sign is valid UTF-8 but has no place in code page 437, so the message names its
    // code point.
    const ::testing::AssertionResult no_glyph = screen_shows(0, 0, {"€"});
    EXPECT_FALSE(no_glyph);
    EXPECT_TRUE(mentions(no_glyph, "U+20AC")) << no_glyph.message();
    EXPECT_FALSE(screen_shows(0, 0, {"\xFF"})) << "not UTF-8";
}

TEST_F(ScreenPictureTest, colours_are_compared_through_the_legend) {
    const ColourLegend legend = {{'f', 0x1E}, {'t', 0x17}};
    EXPECT_TRUE(colours_show(10, 30,
                             {
                                 "fffffff",
                                 "fttttt",
                                 "fffffff",
                             },
                             legend));

    // The odd byte of the cell is its attribute. Column 33 is the fourth letter of a row that
    // starts at 30, and 0x4F has no letter in the legend, so the message shows "?" there.
    video().memory[video_offset(0, 11, 33) + 1] = 0x4F;
    const ::testing::AssertionResult result = colours_show(11, 30, {"fttttt"}, legend);
    EXPECT_FALSE(result);
    EXPECT_TRUE(mentions(result, "row 11, column 33: expected 't' 0x17, got 0x4F"))
        << result.message();
    EXPECT_TRUE(mentions(result, "> 11 |fttttt|   |ftt?tt|")) << result.message();
    EXPECT_FALSE(colours_show(11, 30, {"fffttt"}, legend)) << "a letter for another attribute";
    EXPECT_TRUE(screen_shows(11, 30, {"║ Yes"})) << "the characters are left alone";
}

TEST_F(ScreenPictureTest, a_colour_letter_missing_from_the_legend_fails) {
    // The legend knows "f" alone, so the picture cannot be judged at "x", and that has to count as
    // a failure.
    const ::testing::AssertionResult result = colours_show(10, 30, {"fx"}, {{'f', 0x1E}});
    EXPECT_FALSE(result);
    EXPECT_TRUE(mentions(result, "'x'")) << result.message();
}

}  // namespace
