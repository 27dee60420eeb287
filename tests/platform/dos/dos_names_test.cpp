#include "platform/dos/dos_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DosNames, host_names_show_as_code_page_437_with_a_question_mark_for_the_rest) {
    struct Case {
        std::string host;
        std::string shown;
    };
    const Case cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"caf\xC3\xA9.txt", "caf\x82.txt"},  // é
        {"\xC3\x84rger", "\x8Erger"},        // Ä
        {"\xE2\x94\x80line", "\xC4line"},    // ─, three bytes, one cell
        {"\xE2\x98\xBA", "\x01"},            // ☺ is a CP437 glyph
        {"bad\xFF.txt", "bad?.txt"},         // not UTF-8
        {"cut\xC3", "cut?"},                 // a sequence cut short
        {"\xC0\xAF", "??"},                  // an overlong slash
        {"\xED\xA0\x80", "???"},             // a surrogate
        {"\xE6\x97\xA5\xE6\x9C\xAC", "??"},  // CP437 has no kanji
        {"tab\there\x01", "tab?here?"},      // control bytes are no glyphs
        {"\xF0\x9F\x98\x80", "?"},           // four bytes, one character
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host_name_to_display(c.host), c.shown) << c.host;
    }
}

TEST(DosNames, typed_text_becomes_the_hosts_utf8_and_round_trips) {
    EXPECT_EQ(host_name_from_display("SUB\\NAME.TXT"), "SUB\\NAME.TXT");
    EXPECT_EQ(host_name_from_display("caf\x82"), "caf\xC3\xA9");
    EXPECT_EQ(host_name_from_display("\xC4"), "\xE2\x94\x80");
    for (int code = 0x20; code < 0x100; ++code) {
        if (code == 0x7F) continue;  // a control code, shown as "?" in a name
        const std::string typed(1, static_cast<char>(code));
        EXPECT_EQ(host_name_to_display(host_name_from_display(typed)), typed) << code;
    }
}

TEST(DosNames, typed_text_shows_as_the_field_showed_it_control_codes_as_their_glyphs) {
    struct Case {
        std::string typed;  // as the field held it, CP437
        std::string shown;
    };
    const Case cases[] = {
        {"CAF\x82.TXT", "CAF\x82.TXT"},
        {"A\x01"
         "B",
         "A\x01"
         "B"},
        {"\x01\x7F\x1F", "\x01\x7F\x1F"},
        {"\xC4\x01\xC4", "\xC4\x01\xC4"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(typed_name_to_display(host_name_from_display(c.typed)), c.shown) << c.typed;
    }
    // What was never typed stays as a found name shows it.
    EXPECT_EQ(typed_name_to_display("bad\xFF\x01"), "bad?\x01");
    EXPECT_EQ(typed_name_to_display("\xE6\x97\xA5"), "?");
}

// Found by the fuzz target: Greek mu shows as the micro sign's code, and the
// shown name comes back as the micro sign, so a name holding it cannot be
// typed byte for byte; it must still show the same after the trip.
TEST(DosNames, a_name_with_an_aliased_glyph_shows_the_same_after_the_trip_back) {
    const std::string host = "$I\xCE\xBC";
    const std::string shown = host_name_to_display(host);
    EXPECT_EQ(shown, "$I\xE6");
    EXPECT_EQ(host_name_from_display(shown), "$I\xC2\xB5");
    EXPECT_EQ(host_name_to_display(host_name_from_display(shown)), shown);
}

}  // namespace

#include "platform/base/backend.h"
#include "platform/terminal/virtual_backend.h"

namespace {

TEST(DosNames, a_name_counts_its_characters_whatever_the_screen_shows) {
    EXPECT_EQ(host_name_characters("abc"), 3);
    EXPECT_EQ(host_name_characters("\xE5\xA0\xB1\xE5\x91\x8A.txt"), 6);
    EXPECT_EQ(host_name_characters("e\xCC\x81"), 2) << "a mark is a character";
    EXPECT_EQ(host_name_characters("a\xFF\xC3"), 3) << "each bad byte is one";
}

TEST(DosNames, in_a_utf8_terminal_typed_characters_beyond_the_set_go_back_to_the_host_as_typed) {
    VirtualBackend terminal;
    terminal.set_shows_unicode(true);
    set_backend(&terminal);
    const std::string names[] = {
        "\xC5\x81\xC3\xB3"
        "d\xC5\xBA.txt",             // Łódź.txt
        "\xE5\xA0\xB1\xE5\x91\x8A",  // 報告
        "e\xCC\x81t\xC3\xA9",        // a combining mark
    };
    for (const std::string& name : names)
        EXPECT_EQ(host_name_from_display(host_name_to_display(name)), name) << name;
    EXPECT_EQ(typed_name_to_display("a\x01"
                                    "\xC5\x82"),
              "a\x01\x7F\xC5\x82\x7F")
        << "a typed control code is its glyph, the rest itself";
    set_backend(nullptr);
}

}  // namespace
