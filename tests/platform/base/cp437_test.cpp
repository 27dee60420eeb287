/*
 * Pins down the code page 437 tables in both directions, along with two substitutes for terminals
 * that can't show a glyph: a letter of the ACS line-drawing set and a plain ASCII character. Loops
 * over the code range check rules that hold across it, and small tables check chosen codes against
 * known glyphs. The two directions are not exact inverses, because control codes and look-alike
 * letters give several characters the same code.
 */
#include "platform/base/cp437.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(Cp437, every_glyph_maps_back_to_its_code) {
    // The loop leaves out code 0, which shows as a space. A space maps back to 0x20, so the round
    // trip would not return 0.
    for (int code = 1; code < 256; ++code) {
        const char32_t glyph = cp437_to_unicode(static_cast<std::uint8_t>(code));
        EXPECT_EQ(unicode_to_cp437(glyph), code)
            << "code 0x" << std::hex << code << " glyph U+" << static_cast<unsigned>(glyph);
    }
}

TEST(Cp437, code_zero_shows_blank) {
    EXPECT_EQ(cp437_to_unicode(0), U' ');
    EXPECT_EQ(unicode_to_cp437(U' '), 0x20);
}

TEST(Cp437, typed_control_characters_stay_control_codes) {
    for (char32_t control = 0; control < 0x20; ++control) {
        EXPECT_EQ(unicode_to_cp437(control), static_cast<int>(control));
        // A code below 0x20 has two characters that lead to it. U+001A as typed gives 0x1A, and so
        // does the arrow U+2192 that 0x1A shows, but showing the code must give the arrow, since a
        // raw control would act on the terminal.
        EXPECT_NE(cp437_to_unicode(static_cast<std::uint8_t>(control)), control)
            << "code " << static_cast<int>(control) << " must show a glyph, not a control";
    }
    // 0x7F lies outside the loop's range but follows the same split: the typed delete character
    // keeps its code, and the code shows the house glyph.
    EXPECT_EQ(unicode_to_cp437(0x7F), 0x7F);
    EXPECT_EQ(cp437_to_unicode(0x7F), U'\u2302');
}

TEST(Cp437, shows_the_pc_glyphs) {
    struct Case {
        std::uint8_t code;
        char32_t glyph;
    };
    const Case cases[] = {
        {0x01, U'\u263A'}, {0x1A, U'\u2192'}, {0x41, U'A'},      {0x7F, U'\u2302'},
        {0x82, U'\u00E9'}, {0x9E, U'\u20A7'}, {0xB0, U'\u2591'}, {0xB3, U'\u2502'},
        {0xC4, U'\u2500'}, {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xDB, U'\u2588'},
        {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<unsigned>(cp437_to_unicode(c.code)), static_cast<unsigned>(c.glyph))
            << "code 0x" << std::hex << int{c.code};
    }
}

TEST(Cp437, characters_cp437_lacks_have_no_code) {
    // U+0080 and U+009F are control characters whose numbers would fit in a byte. Passing them
    // through unchanged would show unrelated glyphs, as code 0x80 is a C with cedilla, so the
    // answer has to be -1, which no code can equal.
    for (const char32_t lacking :
         {U'\u20AC', U'\u0080', U'\u009F', U'\u00C3', U'\u4E00', U'\U0001F600'}) {
        EXPECT_EQ(unicode_to_cp437(lacking), -1)
            << "U+" << std::hex << static_cast<unsigned>(lacking);
    }
}

TEST(Cp437, look_alike_greek_letters_find_their_glyph) {
    EXPECT_EQ(unicode_to_cp437(U'\u03B2'), 0xE1);  // beta shares the sharp s
    EXPECT_EQ(unicode_to_cp437(U'\u03BC'), 0xE6);  // mu shares the micro sign
}

TEST(Cp437, frames_use_the_single_line_acs_set) {
    struct Case {
        std::uint8_t code;
        char letter;
    };
    // ACS has one weight of line, so single, double and mixed frames fold together: 0xDA, 0xC9 and
    // 0xD5 are all upper left corners and share the letter l.
    const Case cases[] = {
        // single frame
        {0xDA, 'l'},
        {0xBF, 'k'},
        {0xC0, 'm'},
        {0xD9, 'j'},
        {0xC4, 'q'},
        {0xB3, 'x'},
        // double frame
        {0xC9, 'l'},
        {0xBB, 'k'},
        {0xC8, 'm'},
        {0xBC, 'j'},
        {0xCD, 'q'},
        {0xBA, 'x'},
        // mixed corners and tees
        {0xD5, 'l'},
        {0xB7, 'k'},
        {0xD3, 'm'},
        {0xBE, 'j'},
        {0xC3, 't'},
        {0xB4, 'u'},
        {0xC2, 'w'},
        {0xC1, 'v'},
        {0xC5, 'n'},
        {0xCC, 't'},
        {0xB9, 'u'},
        {0xCB, 'w'},
        {0xCA, 'v'},
        {0xCE, 'n'},
        {0xC7, 't'},
        {0xB5, 'u'},
        {0xD1, 'w'},
        {0xD0, 'v'},
        {0xD8, 'n'},
        // blocks
        {0xB0, 'a'},
        {0xB1, 'a'},
        {0xB2, 'a'},
        {0xDB, '0'},
        {0xDC, '0'},
        {0xDF, '0'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cp437_acs_letter(c.code), c.letter) << "code 0x" << std::hex << int{c.code};
    }
}

TEST(Cp437, every_line_drawing_glyph_has_an_acs_letter_and_nothing_else_does) {
    // The view's length leaves out the closing null, so a letter of 0, meaning no ACS form, is not
    // found and fails the check for line glyphs.
    constexpr std::string_view LINE_LETTERS = "xqlkmjtuvwn";
    for (int code = 0; code < 256; ++code) {
        const char letter = cp437_acs_letter(static_cast<std::uint8_t>(code));
        // Codes 0xB3 to 0xDA are the line-drawing run. The shades 0xB0 to 0xB2 and blocks 0xDB to
        // 0xDF match neither branch, because they may have letters that are not line letters.
        if (code >= 0xB3 && code <= 0xDA) {
            EXPECT_NE(LINE_LETTERS.find(letter), std::string_view::npos)
                << "code 0x" << std::hex << code << " gave '" << letter << "'";
        } else if (code < 0xB0 || code > 0xDF) {
            EXPECT_EQ(letter, 0) << "code 0x" << std::hex << code;
        }
    }
}

TEST(Cp437, ascii_fallback_is_always_printable_ascii) {
    for (int code = 0; code < 256; ++code) {
        // Going through unsigned char keeps a result above 0x7F from turning negative where char
        // is signed, so a failure prints the real byte.
        const int fallback =
            static_cast<unsigned char>(cp437_ascii_fallback(static_cast<std::uint8_t>(code)));
        EXPECT_TRUE(fallback >= 0x20 && fallback <= 0x7E)
            << "code 0x" << std::hex << code << " gave 0x" << fallback;
        if (code >= 0x20 && code <= 0x7E) {
            EXPECT_EQ(fallback, code);
        }
    }
}

TEST(Cp437, ascii_fallback_looks_like_the_glyph) {
    struct Case {
        std::uint8_t code;
        char fallback;
    };
    const Case cases[] = {
        {0x00, ' '}, {0x10, '>'}, {0x18, '^'}, {0x80, 'C'}, {0x82, 'e'}, {0x8E, 'A'}, {0x9A, 'U'},
        {0xA4, 'n'}, {0xB0, '#'}, {0xB3, '|'}, {0xBA, '|'}, {0xC4, '-'}, {0xCD, '-'}, {0xC9, '+'},
        {0xC5, '+'}, {0xDA, '+'}, {0xDB, '#'}, {0xDF, '#'}, {0xE1, 'B'}, {0xFF, ' '},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cp437_ascii_fallback(c.code), c.fallback) << "code 0x" << std::hex << int{c.code};
    }
}

}  // namespace
