// What the terminal's entry and locale give: each CP437 character's glyph and
// the video mode from the terminal's colours.

#include <chrono>
#include <cstring>

#include "platform/cp437.h"
#include "terminal_backend_fixture.h"

namespace {

using namespace std::chrono_literals;

TEST_F(TerminalBackendTest, screen_characters_show_as_their_glyphs) {
    struct Case {
        std::uint8_t character;
        const char* locale;
        std::string shown;
    };
    const Case cases[] = {
        {0xC9, "C.UTF-8", "\u2554"},  // double frame corner
        {0x01, "C.UTF-8", "\u263A"},  // a control code shows its glyph
        {0x07, "C.UTF-8", "\u2022"},
        {0x82, "C.UTF-8", "\u00E9"},
        {0xC4, "C", "\x1b(0"},  // line drawing through the terminal's own set...
        {0xC4, "C", "q"},       // ...as its letter there
        {0x82, "C", "e"},       // others as an ASCII look-alike
    };
    for (const Case& c : cases) {
        video_reset();
        put_cell(3, 3, c.character, 0x07);
        open_terminal("xterm-256color", c.locale);
        terminal_->flush();
        const std::string bytes = take_output();
        EXPECT_NE(bytes.find(c.shown), std::string::npos)
            << "character 0x" << std::hex << int{c.character} << " in " << c.locale << ": "
            << visible(bytes);
        EXPECT_EQ(bytes.find('\a'), std::string::npos) << visible(bytes);
        if (std::strcmp(c.locale, "C") == 0) {
            for (const unsigned char byte : bytes)
                EXPECT_LT(byte, 0x80) << "raw byte in " << visible(bytes);
        }
        terminal_.reset();
        take_output();
    }
}

TEST_F(TerminalBackendTest, video_mode_follows_the_terminals_colours) {
    struct Case {
        const char* term;
        int mode;
    };
    const Case cases[] = {
        {"xterm-256color", VIDEO_MODE_COLOUR},
        {"xterm", VIDEO_MODE_COLOUR},
        {"xterm-mono", VIDEO_MODE_MONO},
        {"vt100", VIDEO_MODE_MONO},
    };
    for (const Case& c : cases) {
        video().video_mode = -1;
        open_terminal(c.term);
        EXPECT_EQ(video().video_mode, c.mode) << c.term;
        terminal_.reset();
        take_output();
    }
}

}  // namespace
