// The real binary's start and end in a terminal: the first picture, the ways
// out, and the terminals it refuses.

#include <signal.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_harness.h"

namespace {

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLS = 80;
constexpr int PICTURE_FG = 0;  // black
constexpr int PICTURE_BG = 7;  // light grey
constexpr int BAR_FG = 7, BAR_BG = 1;
constexpr int BANNER_FG = 1, BANNER_BG = 7;
constexpr int STATUS_AFTER_EXIT = 1;
constexpr int STATUS_AFTER_SIGTERM = 143;
constexpr int STATUS_NO_TERMINAL = 1;
constexpr int STATUS_BAD_MAPPING = 2;

std::string describe(const ScreenCell& cell) {
    return "'" + cell.text + "' fg " + std::to_string(cell.fg) + " bg " + std::to_string(cell.bg);
}

// Empty when the screen is the main menu as the program starts: rows 0 and
// 4-23 black on light grey, the framed bar on rows 1-3 light grey on blue with
// "FILE SERVICES" highlighted, and the banner on row 24; else the first
// difference.
std::string first_main_screen_difference(const PtySession& session) {
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        for (int col = 0; col < SCREEN_COLS; ++col) {
            const ScreenCell cell = session.cell(row, col);
            int fg = PICTURE_FG, bg = PICTURE_BG;
            if (row >= 1 && row <= 3) {
                const bool highlighted = row == 2 && col >= 2 && col <= 14;
                fg = highlighted ? BAR_BG : BAR_FG;
                bg = highlighted ? BAR_FG : BAR_BG;
            } else if (row == 24) {
                fg = BANNER_FG;
                bg = BANNER_BG;
            }
            if (cell.fg != fg || cell.bg != bg) {
                return "row " + std::to_string(row) + " col " + std::to_string(col) + ": " +
                       describe(cell);
            }
        }
    }
    const std::pair<int, std::string> texts[] = {
        {1, "═════ DISKWRANGLER ═════"}, {2, "FILE SERVICES"}, {2, "SYSTEM INFO"}, {2, "EQUIPMENT"},
        {24, "DISKWRANGLER Ver. 1.01"},
    };
    for (const auto& [row, text] : texts) {
        if (session.row_text(row).find(text) == std::string::npos) {
            return "row " + std::to_string(row) + " lacks \"" + text + "\"";
        }
    }
    return "";
}

bool painted(const PtySession& session) {
    return first_main_screen_difference(session).empty();
}

// Empty when no cell from from_row down shows the start-up colours, else the
// first that does.
std::string first_picture_cell(const PtySession& session, int from_row) {
    for (int row = from_row; row < session.rows(); ++row) {
        for (int col = 0; col < session.cols(); ++col) {
            ScreenCell cell = session.cell(row, col);
            if (cell.fg == PICTURE_FG && cell.bg == PICTURE_BG) {
                return "row " + std::to_string(row) + " col " + std::to_string(col) + ": " +
                       describe(cell);
            }
        }
    }
    return "";
}

bool screen_blank(const PtySession& session) {
    for (int row = 0; row < session.rows(); ++row) {
        if (!session.row_text(row).empty()) return false;
    }
    return true;
}

// Empty when text is one line that begins "diskwrangler:", else what is wrong.
std::string one_line_message_problem(const std::string& text) {
    if (text.rfind("diskwrangler:", 0) != 0) return "does not begin with \"diskwrangler:\"";
    if (text.back() != '\n') return "does not end in a newline";
    if (text.find('\n') != text.size() - 1) return "more than one line";
    if (text.find('\x1b') != std::string::npos) return "holds an escape sequence";
    return "";
}

// Starts the binary and waits for the main menu.
void start_painted(PtySession& session) {
    ASSERT_TRUE(session.start()) << session.error();
    ASSERT_TRUE(session.wait_until([&] { return painted(session); }))
        << "not the main menu: " << first_main_screen_difference(session) << "\n"
        << session.dump(true);
}

// The exit confirmation, answered y.
void confirm_exit(PtySession& session) {
    session.send_key("Esc");
    ASSERT_TRUE(session.wait_for_text(20, "EXIT DISKWRANGLER?")) << session.dump();
    session.send_key("y");
}

// The terminal after the program ended: as it was found, and cleared.
void expect_terminal_restored(const PtySession& session) {
    EXPECT_EQ(session.restore_problems(), "") << session.dump();
    EXPECT_TRUE(screen_blank(session)) << session.dump();
}

TEST(Startup, the_main_menu_is_drawn_and_the_cursor_hidden) {
    // A larger terminal shows the same picture at its top-left corner.
    const std::pair<int, int> sizes[] = {{SCREEN_ROWS, SCREEN_COLS}, {30, 100}};
    for (auto [rows, cols] : sizes) {
        SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(cols) + " terminal");
        PtyOptions options;
        options.rows = rows;
        options.cols = cols;
        PtySession session(options);
        ASSERT_NO_FATAL_FAILURE(start_painted(session));
        EXPECT_FALSE(session.cursor().visible) << session.dump();
        ASSERT_NO_FATAL_FAILURE(confirm_exit(session));
        EXPECT_EQ(session.wait_exit(), ExitStatus::exited(STATUS_AFTER_EXIT)) << session.dump();
    }
}

TEST(Startup, esc_then_y_ends_with_status_1_and_the_terminal_restored) {
    PtySession session;
    ASSERT_NO_FATAL_FAILURE(start_painted(session));
    ASSERT_NO_FATAL_FAILURE(confirm_exit(session));
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(STATUS_AFTER_EXIT)) << session.dump();
    expect_terminal_restored(session);
    EXPECT_EQ(session.unread_input(), 0) << "bytes of a key left unread";
}

TEST(Startup, an_exit_item_ends_with_status_1_and_the_terminal_restored) {
    // FILE SERVICES by its hot letter, then EXIT by its own; and by the arrows.
    const std::vector<std::vector<std::string>> paths = {
        {"f", "e"}, {"Enter", "End", "Enter"}, {"Left", "Enter", "Up", "Enter"}};
    for (const auto& path : paths) {
        SCOPED_TRACE(path.front());
        PtySession session;
        ASSERT_NO_FATAL_FAILURE(start_painted(session));
        for (const std::string& key : path)
            session.send_key(key);
        EXPECT_EQ(session.wait_exit(), ExitStatus::exited(STATUS_AFTER_EXIT)) << session.dump();
        expect_terminal_restored(session);
        EXPECT_EQ(session.unread_input(), 0) << "bytes of a key left unread";
    }
}

TEST(Startup, sigterm_ends_with_status_143_and_the_terminal_restored) {
    PtySession session;
    ASSERT_NO_FATAL_FAILURE(start_painted(session));
    session.signal(SIGTERM);
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(STATUS_AFTER_SIGTERM)) << session.dump();
    expect_terminal_restored(session);
}

// Starts the program where it must refuse to start: it ends at once with a
// non-zero status and a one-line message on stderr, and writes nothing to the
// terminal. The message is returned for further checks.
std::string expect_refused_start(PtyOptions options, int expected_status = STATUS_NO_TERMINAL) {
    options.capture_stderr = true;
    PtySession session(options);
    EXPECT_TRUE(session.start()) << session.error();
    const ExitStatus status = session.wait_exit();
    EXPECT_EQ(status, ExitStatus::exited(expected_status)) << status;
    EXPECT_EQ(one_line_message_problem(session.stderr_output()), "")
        << "stderr: " << session.stderr_output();
    EXPECT_EQ(session.raw().find('\x1b'), std::string::npos) << session.dump();
    EXPECT_EQ(session.restore_problems(), "");
    return session.stderr_output();
}

TEST(Startup, not_a_terminal_is_refused_with_a_message_and_no_escapes) {
    PipedRun run = run_piped();
    EXPECT_EQ(run.status, ExitStatus::exited(STATUS_NO_TERMINAL)) << run.status;
    EXPECT_EQ(one_line_message_problem(run.err), "") << "stderr: " << run.err;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "stdout: " << run.out;

    // Only stdin redirected: the terminal on stdout is left untouched.
    PtyOptions options;
    options.stdin_path = "/dev/null";
    expect_refused_start(options);
}

TEST(Startup, unknown_term_is_refused_with_a_message_and_no_escapes) {
    PtyOptions options;
    options.env["TERM"] = "no-such-terminal";
    expect_refused_start(options);
}

TEST(Startup, term_unset_or_empty_is_refused_as_not_set) {
    for (const std::optional<std::string>& term :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        SCOPED_TRACE(term ? "empty" : "unset");
        PtyOptions options;
        options.env["TERM"] = term;
        const std::string message = expect_refused_start(options);
        EXPECT_EQ(message, "diskwrangler: TERM is not set\n");
    }
}

TEST(Startup, a_malformed_drive_mapping_is_refused_with_a_message_and_no_escapes) {
    for (const char* mapping :
         {"C:/home", "C=relative/dir", "CC=/tmp", "C=/tmp;C=/var", "K=/tmp;D=/tmp"}) {
        SCOPED_TRACE(mapping);
        PtyOptions options;
        options.env["DISKWRANGLER_DRIVES"] = mapping;
        const std::string message = expect_refused_start(options, STATUS_BAD_MAPPING);
        EXPECT_NE(message.find("DISKWRANGLER_DRIVES"), std::string::npos)
            << "the message names the variable: " << message;
    }
}

TEST(Startup, too_small_terminal_shows_a_notice_until_resized) {
    // Short by one in either direction is already too small.
    const std::pair<int, int> sizes[] = {
        {20, 60}, {SCREEN_ROWS - 1, SCREEN_COLS}, {SCREEN_ROWS, SCREEN_COLS - 1}};
    for (auto [rows, cols] : sizes) {
        SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(cols) + " terminal");
        PtyOptions options;
        options.rows = rows;
        options.cols = cols;
        PtySession session(options);
        ASSERT_TRUE(session.start()) << session.error();
        ASSERT_TRUE(session.wait_for_text(0, "80 x 25")) << session.dump();
        for (int row = 1; row < rows; ++row) {
            EXPECT_EQ(session.row_text(row), "") << "row " << row << "\n" << session.dump();
        }
        EXPECT_EQ(first_picture_cell(session, 1), "") << session.dump(true);
        session.resize(SCREEN_ROWS, SCREEN_COLS);
        ASSERT_TRUE(session.wait_until([&] { return painted(session); }))
            << "after the resize, not the main menu: " << first_main_screen_difference(session)
            << "\n"
            << session.dump(true);
        ASSERT_NO_FATAL_FAILURE(confirm_exit(session));
        EXPECT_EQ(session.wait_exit(), ExitStatus::exited(STATUS_AFTER_EXIT)) << session.dump();
        expect_terminal_restored(session);
    }
}

}  // namespace
