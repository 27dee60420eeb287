// The real program under terminal types that take their line drawing and
// colours their own way: the screen as libvterm reads it back.

#include <gtest/gtest.h>

#include <string>

#include "support/pty_harness.h"

namespace {

// The VT100 set has single lines only: a double frame is drawn with them.
bool is_line_drawing(char32_t ch) {
    return ch >= U'\u2500' && ch <= U'\u257F';
}

// In a C locale the menu bar's frame comes from the terminal's line-drawing
// set: read back as frame cells, never as the set's letters (l, q, k).
TEST(TerminalTypes, frames_in_a_c_locale_are_line_drawing_on_every_terminal_type) {
    for (const char* term : {"screen", "vt100", "tmux-256color"}) {
        SCOPED_TRACE(term);
        PtyOptions options;
        options.env = {{"TERM", term}, {"LANG", "C"}, {"LC_ALL", "C"}};
        PtySession session(options);
        ASSERT_TRUE(session.start()) << session.error();
        const bool framed = session.wait_until([&] {
            return is_line_drawing(session.cell(1, 0).ch) &&
                   is_line_drawing(session.cell(1, 1).ch) && session.row_text(2).size() > 10;
        });
        EXPECT_TRUE(framed) << session.dump();
        EXPECT_EQ(session.row_text(1).find_first_of("lqk"), std::string::npos) << session.dump();
        const std::string& raw = session.raw();
        EXPECT_LT(raw.find("\x1b)0"), raw.find('\x0e')) << "enacs before the first smacs";
        session.send_key("Esc");
        ASSERT_TRUE(session.wait_for_text(20, "EXIT DISKWRANGLER?")) << session.dump();
        session.send_key("y");
        EXPECT_NE(session.wait_exit(), ExitStatus::running()) << session.dump();
    }
}

}  // namespace
