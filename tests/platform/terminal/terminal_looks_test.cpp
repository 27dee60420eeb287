// What the terminal's entry and locale give: each CP437 character's glyph and
// the video mode from the terminal's colours.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/base/cp437.h"
#include "platform/terminal/terminal_colours.h"
#include "platform/terminal/terminfo.h"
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

namespace {

// The curses colour of each PC colour, and its RGB.
constexpr int CURSES[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
constexpr long RGB[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                          0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                          0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The foreground in force when each letter A-P was written: a palette number,
// or 0x1000000 + RGB for a direct colour; -1 before any.
std::map<char, long> foreground_of_letters(const std::string& bytes) {
    std::map<char, long> seen;
    long foreground = -1;
    bool bold = false;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (bytes.compare(at, 2, "\x1b[") == 0) {
            const std::size_t end = bytes.find_first_of("mHJKABCDGdhlrSTXL@P", at + 2);
            if (end == std::string::npos) break;
            if (bytes[end] == 'm') {
                // Parameters split at ';'; a 38:2::R:G:B keeps its colons.
                std::vector<std::string> parts;
                std::string part;
                for (std::size_t i = at + 2; i <= end; ++i) {
                    if (i == end || bytes[i] == ';') {
                        parts.push_back(part);
                        part.clear();
                    } else {
                        part += bytes[i];
                    }
                }
                for (std::size_t i = 0; i < parts.size(); ++i) {
                    const std::string& p = parts[i];
                    if (p.empty() || p == "0") {
                        foreground = -1;
                        bold = false;
                    } else if (p == "1") {
                        bold = true;
                    } else if (p.rfind("38:2:", 0) == 0) {
                        int r = 0, g = 0, b = 0;
                        std::sscanf(p.c_str(), "38:2::%d:%d:%d", &r, &g, &b);
                        foreground = 0x1000000L + (r << 16) + (g << 8) + b;
                    } else if (p == "38" && i + 2 < parts.size() && parts[i + 1] == "5") {
                        foreground = std::stol(parts[i + 2]);
                        i += 2;
                    } else if (p.size() == 2 && p[0] == '3' && p[1] >= '0' && p[1] <= '7') {
                        foreground = p[1] - '0';
                    } else if (p.size() == 2 && p[0] == '9' && p[1] >= '0' && p[1] <= '7') {
                        foreground = 8 + (p[1] - '0');
                    }
                }
            }
            at = end;
            continue;
        }
        // A character set's designation (ESC ( B) names no cell.
        if (bytes[at] == '\x1b' && at + 2 < bytes.size() &&
            (bytes[at + 1] == '(' || bytes[at + 1] == ')')) {
            at += 2;
            continue;
        }
        const char c = bytes[at];
        if (c >= 'A' && c <= 'P' && !seen.count(c)) seen[c] = foreground + (bold ? 100 : 0);
    }
    return seen;
}

}  // namespace

// Each PC colour as the terminal is sent it, read back from the bytes: its
// palette number, its own RGB value on a direct-colour terminal, the dark
// colour made bold on an 8-colour one. Bright colours on xterm-direct went out
// as near-black RGB values (38:2::0:0:11 for yellow) before, and the dark ones
// as palette indices, in the terminal's own shades (0000EE for blue).
TEST_F(TerminalBackendTest, each_pc_colour_reaches_the_terminal_as_itself) {
    struct Case {
        const char* term;
        long (*expected)(int pc);
    };
    const Case cases[] = {
        {"xterm-256color", [](int pc) { return static_cast<long>(CURSES[pc]); }},
        {"xterm", [](int pc) { return static_cast<long>(CURSES[pc] & 7) + (pc >= 8 ? 100L : 0L); }},
        // Black is 0, which xterm-direct takes as its palette's black.
        {"xterm-direct", [](int pc) { return pc == 0 ? 0L : 0x1000000L + RGB[pc]; }},
    };
    for (const Case& c : cases) {
        video_reset();
        // Black in front of grey, the others in front of black.
        for (int pc = 0; pc < 16; ++pc)
            put_cell(pc, 2, static_cast<std::uint8_t>('A' + pc),
                     static_cast<std::uint8_t>(pc == 0 ? 0x70 : pc));
        open_terminal(c.term, "C.UTF-8");
        terminal_->flush();
        const std::string bytes = take_output();
        const std::map<char, long> seen = foreground_of_letters(bytes);
        for (int pc = 0; pc < 16; ++pc) {
            const char letter = static_cast<char>('A' + pc);
            ASSERT_TRUE(seen.count(letter)) << c.term << " " << letter << ": " << visible(bytes);
            EXPECT_EQ(seen.at(letter), c.expected(pc))
                << c.term << ", PC colour " << pc << ": " << visible(bytes);
        }
        terminal_.reset();
        take_output();
    }
}

// In a C locale the frames come from the terminal's line-drawing set, which
// must be enabled (enacs) before it is first selected (smacs); without it
// screen, tmux and vt100 showed the set's letters (lqqqk) instead.
TEST_F(TerminalBackendTest, the_line_drawing_set_is_enabled_before_it_is_first_used) {
    for (const char* term : {"screen", "vt100", "tmux-256color"}) {
        ASSERT_EQ(setupterm(term, -1, nullptr), 0) << term << " is not installed";
        const char* enacs = tigetstr("enacs");
        const char* smacs = tigetstr("smacs");
        ASSERT_TRUE(enacs && smacs && enacs != reinterpret_cast<char*>(-1)) << term;
        const std::string enable = enacs, select = smacs;
        // The back end sets its own entry up: this one is let go first.
        if (struct term* ours = set_curterm(nullptr)) del_curterm(ours);
        video_reset();
        put_cell(3, 3, 0xC9, 0x07);  // a double frame's corner
        put_cell(3, 4, 0xCD, 0x07);
        // Opened here rather than by open_terminal: what it sends first counts.
        std::string bytes;
        {
            ScopedEnv term_env("TERM", term);
            ScopedEnv locale_env("LC_ALL", "C");
            std::string error;
            terminal_ = TerminalBackend::open(slave_, slave_, error);
            ASSERT_TRUE(terminal_) << error;
        }
        bytes = take_output();
        terminal_->flush();
        bytes += take_output();
        const std::size_t enabled = bytes.find(enable);
        const std::size_t selected = bytes.find(select);
        ASSERT_NE(selected, std::string::npos) << term << ": " << visible(bytes);
        EXPECT_LT(enabled, selected) << term << ": " << visible(bytes);
        // The corner and the line as that set's letters, inside it.
        EXPECT_NE(bytes.find(select + "lq"), std::string::npos) << term << ": " << visible(bytes);
        terminal_.reset();
        take_output();
    }
}

// A UTF-8 terminal in a C locale: é arrives as the character CP437 has for
// it, € (which CP437 lacks) is refused with the bell, never as two letters.
TEST_F(TerminalBackendTest, utf8_typed_in_a_c_locale_is_one_character) {
    open_terminal("xterm-256color", "C");
    type("\xc3\xa9");
    terminal_->wait_key();
    ASSERT_TRUE(terminal_->key_waiting());
    EXPECT_EQ(terminal_->take_key(), (BiosKey{130, 0}));
    EXPECT_FALSE(terminal_->key_waiting());
    take_output();
    type(
        "\xe2\x82\xac"
        "x");
    terminal_->wait_key();
    ASSERT_TRUE(terminal_->key_waiting());
    EXPECT_EQ(terminal_->take_key(), (BiosKey{'x', 0})) << "nothing before the x";
    EXPECT_FALSE(terminal_->key_waiting());
    EXPECT_NE(take_output().find('\a'), std::string::npos) << "the refused euro rings the bell";
}

// The terminal types the program is drawn on in these tests and by users;
// each must be installed (ncurses-term brings most), or the test fails. The
// direct-colour entries take RGB, the others a palette, and every entry
// with a line-drawing set also says how to enable it.
TEST(TerminalTypes, each_terminal_type_is_installed_with_what_it_promises) {
    struct Case {
        const char* term;
        bool direct;
        bool enables_line_drawing;
    };
    const Case cases[] = {
        {"xterm-direct", true, false}, {"tmux-direct", true, true},
        {"kitty-direct", true, false}, {"tmux-256color", false, true},
        {"screen", false, true},       {"screen-256color", false, true},
        {"xterm", false, false},       {"xterm-256color", false, false},
        {"linux", false, false},       {"vt100", false, true},
        {"vt220", false, true},        {"ansi", false, false},
    };
    for (const Case& c : cases) {
        int error = 0;
        ASSERT_EQ(setupterm(c.term, -1, &error), 0) << c.term << " is not installed";
        EXPECT_EQ(is_direct_colour(tigetflag("RGB") > 0, tigetnum("colors")), c.direct) << c.term;
        const char* enacs = tigetstr("enacs");
        const bool has_enacs = enacs != nullptr && enacs != reinterpret_cast<char*>(-1);
        if (c.enables_line_drawing) {
            EXPECT_TRUE(has_enacs) << c.term;
        }
        if (term* loaded = set_curterm(nullptr)) del_curterm(loaded);
    }
}
