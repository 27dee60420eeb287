// The real program under terminal types that take their line drawing and
// colours their own way: the screen as libvterm reads it back.

#include <signal.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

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

// The PC palette by PC colour number.
constexpr int PC_RGB[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                            0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                            0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

using Cells = std::vector<ScreenCell>;

// The main menu, the FILE SERVICES pull-down, the COPY OPTIONS list, the
// drive list with C: marked and a COPY's summary, each screen's cells as the
// terminal type shows them.
std::vector<Cells> screens_under(const char* term) {
    TempDir drives;
    std::filesystem::create_directories(drives.path() / "c");
    std::filesystem::create_directories(drives.path() / "d");
    PtyOptions options;
    options.env["TERM"] = term;
    options.env["DISKWRANGLER_DRIVES"] =
        "C=" + (drives.path() / "c").string() + ";D=" + (drives.path() / "d").string();
    options.work_dir = drives.path() / "c";
    PtySession session(options);
    std::vector<Cells> screens;
    EXPECT_TRUE(session.start()) << session.error();
    const auto to = [&](const char* key, const char* text, bool take) {
        if (key) session.send_key(key);
        EXPECT_TRUE(session.wait_for_text(-1, text)) << term << "\n" << session.dump();
        if (!take) return;
        Cells cells;
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c)
                cells.push_back(session.cell(r, c));
        screens.push_back(cells);
    };
    to(nullptr, "DISKWRANGLER Ver. 1.01", true);
    to("Enter", " LAST CHOICE ", true);
    to("c", " Press the F1 key to accept choice ", true);
    to("n", "\u221a No Attribute Choice", false);
    to("F1", " COPY FROM ", false);
    to("c", "\u221a C Drive C:", true);
    to("F1", "COPY FROM Directory?", false);
    to("Enter", "Please enter File/Directory name", false);
    to("Enter", " COPY TO ", false);
    to("d", "\u221a D Drive D:", false);
    to("F1", "COPY TO Directory?", false);
    to("Enter", "Continue? Y/N", true);
    session.signal(SIGTERM);
    session.wait_exit();
    return screens;
}

// Under xterm-direct each cell's colours arrive as the PC colour's own RGB
// value, the one xterm-256color shows by its palette number; black may come
// as palette 0, which the entry takes for a value below 8.
TEST(TerminalTypes, a_direct_colour_terminal_reads_each_pc_colour_as_its_own_rgb) {
    const std::vector<Cells> indexed = screens_under("xterm-256color");
    const std::vector<Cells> direct = screens_under("xterm-direct");
    ASSERT_EQ(indexed.size(), direct.size());
    std::set<int> seen;
    int wrong = 0;
    std::string first_wrong;
    for (std::size_t screen = 0; screen < indexed.size(); ++screen) {
        for (std::size_t at = 0; at < indexed[screen].size(); ++at) {
            const ScreenCell& by_number = indexed[screen][at];
            const ScreenCell& by_rgb = direct[screen][at];
            const std::string where = "screen " + std::to_string(screen) + ", row " +
                                      std::to_string(at / 80) + ", column " +
                                      std::to_string(at % 80);
            const std::pair<int, int> sides[] = {{by_number.fg, by_rgb.fg_rgb},
                                                 {by_number.bg, by_rgb.bg_rgb}};
            for (const auto& [pc, rgb] : sides) {
                ASSERT_GE(pc, 0) << where << ": no PC colour under xterm-256color";
                seen.insert(pc);
                if (pc == 0 && rgb == -1) continue;  // palette 0
                if (rgb == PC_RGB[pc]) continue;
                if (++wrong <= 8) {
                    char line[96];
                    std::snprintf(line, sizeof line, "%s: PC colour %d read as %06X\n",
                                  where.c_str(), pc, static_cast<unsigned>(rgb));
                    first_wrong += line;
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0) << first_wrong;
    // Those the screens use; the rest are proved from the bytes, in-process.
    for (const int pc : {0, 1, 3, 4, 6, 7, 8, 9, 14, 15})
        EXPECT_TRUE(seen.count(pc)) << "PC colour " << pc << " not on these screens";
}

}  // namespace
