// The real binary against hostile terminals and users: 8-colour terminals with
// keys typed ahead, every signal that ends a process, pasted glyphs, a terminal
// too small, and signals that land while the screen is being drawn.

#include <signal.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_harness.h"
#include "support/pty_program.h"

namespace {

constexpr int STATUS_NORMAL_END = 1;
constexpr int SIGNAL_BASE = 128;

PtyOptions options_for(const std::string& term) {
    PtyOptions options;
    options.env["TERM"] = term;
    return options;
}

bool screen_blank(const PtySession& session) {
    for (int row = 0; row < session.rows(); ++row) {
        if (!session.row_text(row).empty()) return false;
    }
    return true;
}

void expect_terminal_restored(const PtySession& session) {
    EXPECT_EQ(session.restore_problems(), "") << session.dump();
    EXPECT_TRUE(screen_blank(session)) << session.dump();
}

// The main menu of a fresh run under term, every cell with its colours.
std::vector<std::string> fresh_main_menu(const std::string& term) {
    PtySession fresh(options_for(term));
    start_main_menu(fresh);
    const std::vector<std::string> picture = fresh.snapshot();
    fresh.signal(SIGTERM);
    fresh.wait_exit();
    return picture;
}

TEST(Reliability, eight_colour_terminals_show_the_same_screen_after_keys_typed_ahead_into_boxes) {
    // TIME (SET) with invalid times, all typed before the first box is drawn,
    // then ESC: the screen must be the fresh one, cell by cell and colour by colour.
    std::string typed = "et";
    for (int round = 0; round < 4; ++round)
        typed += "99:99:99\r\r";
    typed += "\x1b";
    for (const std::string term : {"xterm", "linux", "screen", "ansi"}) {
        SCOPED_TRACE("TERM=" + term);
        const std::vector<std::string> fresh = fresh_main_menu(term);
        ASSERT_FALSE(fresh.empty());
        PtySession session(options_for(term));
        ASSERT_NO_FATAL_FAILURE(start_main_menu(session));
        session.send(typed);
        EXPECT_TRUE(session.wait_until([&] { return session.snapshot() == fresh; }))
            << session.dump(true);
        session.signal(SIGTERM);
        EXPECT_EQ(session.wait_exit(), ExitStatus::exited(SIGNAL_BASE + SIGTERM));
        expect_terminal_restored(session);
    }
}

// How a signal from outside ends the program: at its next safe point with
// 128 + the signal, or (crashes and core dumps) by the signal itself.
struct SignalCase {
    int number;
    bool kills;
};

TEST(Reliability, every_ending_signal_restores_the_terminal) {
    // SIGQUIT and SIGXCPU end as SIGTERM does; only the crash signals end at once.
    std::vector<SignalCase> cases = {
        {SIGTERM, false}, {SIGHUP, false},   {SIGINT, false},    {SIGUSR1, false},
        {SIGUSR2, false}, {SIGALRM, false},  {SIGVTALRM, false}, {SIGPROF, false},
        {SIGPIPE, false}, {SIGPWR, false},   {SIGSTKFLT, false}, {SIGIO, false},
        {SIGTRAP, true},  {SIGXCPU, false},  {SIGQUIT, false},   {SIGFPE, true},
        {SIGSEGV, true},  {SIGABRT, true},   {SIGBUS, true},     {SIGSYS, true},
        {SIGILL, true},   {SIGRTMIN, false}, {SIGRTMAX, false},
    };
    for (const SignalCase& c : cases) {
        const char* name = sigabbrev_np(c.number);
        SCOPED_TRACE("signal " + std::to_string(c.number) + " " + (name != nullptr ? name : "RT"));
        PtySession session;
        ASSERT_NO_FATAL_FAILURE(start_main_menu(session));
        session.signal(c.number);
        const ExitStatus expected =
            c.kills ? ExitStatus::signalled(c.number) : ExitStatus::exited(SIGNAL_BASE + c.number);
        EXPECT_EQ(session.wait_exit(), expected) << session.dump();
        expect_terminal_restored(session);
    }
}

TEST(Reliability, sigxfsz_is_ignored) {
    // A write past the file-size limit is a write error, not an end.
    PtySession session;
    ASSERT_NO_FATAL_FAILURE(start_main_menu(session));
    session.signal(SIGXFSZ);
    session.send("f");
    ASSERT_TRUE(session.wait_for_text(-1, "EXIT")) << session.dump();
    EXPECT_EQ(session.exit_status(), ExitStatus::running());
    session.signal(SIGTERM);
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(SIGNAL_BASE + SIGTERM));
    expect_terminal_restored(session);
}

TEST(Reliability, a_signal_while_drawing_ends_at_the_next_safe_point) {
    // Menus opened and closed as fast as keys arrive, the signal sent at a
    // different moment of the drawing each round.
    const std::string keys = "\x1b[C\x1b[C\x1b[D\r\x1b\x1b[D\r\x1b";
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        PtySession session;
        ASSERT_NO_FATAL_FAILURE(start_main_menu(session));
        for (int i = 0; i <= round; ++i)
            session.send(keys);
        // Keys still unread when the terminal is given back would be echoed
        // by it, as they are for any program: the signal comes once the
        // program has them all, while it is still drawing what they asked.
        ASSERT_TRUE(session.wait_until([&] { return session.unread_input() == 0; }))
            << session.dump();
        session.signal(round % 2 == 0 ? SIGTERM : SIGHUP);
        const int number = round % 2 == 0 ? SIGTERM : SIGHUP;
        EXPECT_EQ(session.wait_exit(), ExitStatus::exited(SIGNAL_BASE + number)) << session.dump();
        EXPECT_EQ(session.raw().find("terminate called"), std::string::npos);
        EXPECT_EQ(session.restore_problems(), "") << session.dump();
        // A key the kernel had not yet handed over when the terminal was
        // given back is echoed by it ("^[[C"): nothing else may be left.
        for (int row = 0; row < session.rows(); ++row) {
            EXPECT_EQ(session.row_text(row).find_first_not_of("^[CD"), std::string::npos)
                << session.dump();
        }
    }
}

TEST(Reliability, pasted_glyphs_of_control_codes_are_refused) {
    // ←, ♪, ○, ◘, ♥ are CP437 27, 13, 9, 8, 3: ESC, Enter, Tab, Backspace, Ctrl-C.
    PtySession session;
    ASSERT_NO_FATAL_FAILURE(start_main_menu(session));
    session.send("\u2190y\u266a\u25cb\u25d8\u2665");
    // Still the main menu: FILE SERVICES' pull-down opens by its letter.
    session.send("f");
    ASSERT_TRUE(session.wait_for_text(-1, "EXIT")) << session.dump();
    EXPECT_EQ(session.exit_status(), ExitStatus::running());
    EXPECT_NE(session.raw().find('\a'), std::string::npos) << "each refusal rings the bell";
    session.signal(SIGTERM);
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(SIGNAL_BASE + SIGTERM));
}

TEST(Reliability, the_size_notice_leaves_with_ctrl_c_or_q) {
    for (const std::string key : {"Ctrl-C", "q", "Q"}) {
        SCOPED_TRACE(key);
        PtyOptions options;
        options.rows = 24;
        options.cols = 80;
        PtySession session(options);
        ASSERT_TRUE(session.start()) << session.error();
        ASSERT_TRUE(session.wait_for_text(0, "needs 80 x 25, has 80 x 24")) << session.dump();
        EXPECT_NE(session.row_text(0).find("Ctrl-C"), std::string::npos) << session.dump();
        session.send_key(key);
        EXPECT_EQ(session.wait_exit(), ExitStatus::exited(STATUS_NORMAL_END)) << session.dump();
        expect_terminal_restored(session);
    }
}

TEST(Reliability, the_bottom_right_cell_never_scrolls_a_terminal_that_wraps_at_once) {
    // The banner fills row 24 to its last column. xterm defers the wrap and
    // gets every cell; "ansi" wraps at once, so that one cell is never written.
    struct Case {
        const char* term;
        bool eager_wrap;  // the terminal behaves as its terminfo entry says
        bool corner_written;
    };
    for (const Case c : {Case{"xterm-256color", false, true}, Case{"ansi", true, true}}) {
        SCOPED_TRACE(std::string("TERM=") + c.term);
        PtyOptions options = options_for(c.term);
        options.eager_wrap = c.eager_wrap;
        PtySession session(options);
        ASSERT_NO_FATAL_FAILURE(start_main_menu(session));
        ASSERT_TRUE(session.wait_for_text(24, "in this termina")) << session.dump();
        // Nothing moved up: the blank first row, the bar's frame on row 1.
        EXPECT_EQ(session.row_text(0), "") << session.dump();
        EXPECT_EQ(session.cell(1, 0).text, "\u2554") << session.dump();
        EXPECT_EQ(session.cell(1, 79).text, "\u2557") << session.dump();
        EXPECT_NE(session.row_text(2).find("FILE SERVICES"), std::string::npos) << session.dump();
        const std::string banner = session.row_text_full(24);
        EXPECT_EQ(banner.substr(0, 79),
                  "          DISKWRANGLER Ver. 1.01  Search, copy and delete files in this termina")
            << session.dump();
        EXPECT_EQ(session.cell(24, 79).text, c.corner_written ? "l" : " ") << session.dump();
        const CursorState cursor = session.cursor();
        EXPECT_FALSE(cursor.row == 24 && cursor.col == 0 && cursor.visible) << session.dump();
        session.signal(SIGTERM);
        EXPECT_EQ(session.wait_exit(), ExitStatus::exited(SIGNAL_BASE + SIGTERM));
    }
}

TEST(Reliability, outside_the_screen_a_larger_terminal_keeps_its_default_colours) {
    PtyOptions options;
    options.rows = 30;
    options.cols = 100;
    PtySession session(options);
    ASSERT_NO_FATAL_FAILURE(start_main_menu(session));
    for (int row = 0; row < 30; ++row) {
        for (int col = row < 25 ? 80 : 0; col < 100; ++col) {
            const ScreenCell cell = session.cell(row, col);
            ASSERT_EQ(cell.bg, COLOUR_DEFAULT) << "row " << row << " col " << col << "\n"
                                               << session.dump(true);
        }
    }
    session.signal(SIGTERM);
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(SIGNAL_BASE + SIGTERM));
}

TEST(Reliability, no_color_draws_as_on_a_monochrome_terminal) {
    PtyOptions options;
    options.env["NO_COLOR"] = "1";
    PtySession session(options);
    ASSERT_NO_FATAL_FAILURE(start_main_menu(session));
    for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < 80; ++col) {
            const ScreenCell cell = session.cell(row, col);
            ASSERT_TRUE(cell.fg == COLOUR_DEFAULT && cell.bg == COLOUR_DEFAULT)
                << "row " << row << " col " << col << "\n"
                << session.dump(true);
        }
    }
    session.signal(SIGTERM);
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(SIGNAL_BASE + SIGTERM));

    // Set but empty: colours as usual.
    PtyOptions empty;
    empty.env["NO_COLOR"] = "";
    PtySession coloured(empty);
    ASSERT_NO_FATAL_FAILURE(start_main_menu(coloured));
    EXPECT_EQ(coloured.cell(2, 20).bg, 1) << coloured.dump(true);
    coloured.signal(SIGTERM);
    EXPECT_EQ(coloured.wait_exit(), ExitStatus::exited(SIGNAL_BASE + SIGTERM));
}

}  // namespace
