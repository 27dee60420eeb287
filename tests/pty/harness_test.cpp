// The pseudo-terminal harness itself, proved on /bin/sh so that a failure of
// the real binary's tests can be trusted to be the binary's.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_harness.h"

namespace fs = std::filesystem;

namespace {

// The script reaches sh as one argument, so quoting and expansion inside it are the shell's work.
// The other options keep their defaults; a test that wants another size, environment or directory
// changes the returned object before it constructs the session from it.
PtyOptions shell(const std::string& script) {
    PtyOptions options;
    options.argv = {"/bin/sh", "-c", script};
    return options;
}

// Whitespace-separated words of the whole screen.
std::vector<std::string> screen_words(const PtySession& session) {
    std::vector<std::string> words;
    // Rows are split one at a time, so text that wraps at the right margin comes out as two words
    // and would not be found as one.
    for (int row = 0; row < session.rows(); ++row) {
        std::istringstream line(session.row_text(row));
        for (std::string word; line >> word;)
            words.push_back(word);
    }
    return words;
}

// Compares whole words, not substrings, because stty prints a mode that is off with a minus in
// front: "-echo" contains "echo" but is not equal to it.
bool has_word(const std::vector<std::string>& words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// One SGR sequence and what the cell must report for it. The colours are in PC order, where blue
// is 1 and red is 4, the reverse of SGR's order: 31 (red) reads as 4 and 44 (blue) as 1.
struct SgrCase {
    const char* sgr;
    int fg;
    int bg;
    bool bold;
    bool blink;
    bool reverse;
};

TEST(PtyHarness, sgr_colours_read_back_as_pc_colours_and_flags) {
    // Bright colours add 8: 91 is bright red, 4 + 8 = 12. Palette entries below 16 map the same
    // way, so 48;5;11, bright yellow, is 6 + 8 = 14, while entry 200 and an RGB colour have no PC
    // number and read as COLOUR_OTHER. The last case fixes two rules: bold leaves the foreground
    // at 7 instead of raising it to 15, and reverse is reported as a flag without swapping the two
    // colours.
    const SgrCase cases[] = {
        {"30;47", 0, 7, false, false, false},
        {"31;44", 4, 1, false, false, false},
        {"32;43", 2, 6, false, false, false},
        {"36;45", 3, 5, false, false, false},
        {"90;107", 8, 15, false, false, false},
        {"91;104", 12, 9, false, false, false},
        {"93;105", 14, 13, false, false, false},
        {"38;5;6;48;5;11", 3, 14, false, false, false},
        {"38;5;200;48;2;1;2;3", COLOUR_OTHER, COLOUR_OTHER, false, false, false},
        {"0", COLOUR_DEFAULT, COLOUR_DEFAULT, false, false, false},
        {"1;5;7;37;40", 7, 0, true, true, true},
    };
    std::string script;
    // Each case prints one X on a line of its own, so a case's index is also its screen row. That
    // holds while the lines fit the screen without scrolling. The reset comes before the newline
    // so that no colour runs on into the next cell or row.
    for (const auto& c : cases)
        script += std::string("printf '\\033[") + c.sgr + "mX\\033[0m\\n';";
    script += "echo done";
    PtySession session(shell(script));
    ASSERT_TRUE(session.start()) << session.error();
    // "done" is printed last, so once it shows, the rows above it have arrived too.
    ASSERT_TRUE(session.wait_for_text(-1, "done")) << session.dump();
    for (size_t row = 0; row < std::size(cases); ++row) {
        const auto& c = cases[row];
        ScreenCell cell = session.cell(static_cast<int>(row), 0);
        EXPECT_EQ(cell.ch, U'X') << "SGR " << c.sgr;
        EXPECT_EQ(cell.fg, c.fg) << "SGR " << c.sgr;
        EXPECT_EQ(cell.bg, c.bg) << "SGR " << c.sgr;
        EXPECT_EQ(cell.bold, c.bold) << "SGR " << c.sgr;
        EXPECT_EQ(cell.blink, c.blink) << "SGR " << c.sgr;
        EXPECT_EQ(cell.reverse, c.reverse) << "SGR " << c.sgr;
        // The cell right of the X must have default colours, which catches a colour that spread
        // past the one character it was meant for.
        ScreenCell after = session.cell(static_cast<int>(row), 1);
        EXPECT_EQ(after.fg, COLOUR_DEFAULT) << "after SGR " << c.sgr << " and a reset";
        EXPECT_EQ(after.bg, COLOUR_DEFAULT) << "after SGR " << c.sgr << " and a reset";
    }
}

TEST(PtyHarness, rows_read_as_utf8_with_box_and_wide_characters) {
    // The octal escapes are the UTF-8 bytes of the characters: 342 225 224 is E2 95 94, which is
    // ╔. The two blanks written after the b are there to show that row_text drops trailing blanks
    // even when the child printed them.
    PtySession session(
        shell("printf '\\342\\225\\224\\342\\225\\220\\342\\225\\227 a"
              "\\346\\274\\242b  \\n'; echo done"));
    ASSERT_TRUE(session.start()) << session.error();
    ASSERT_TRUE(session.wait_for_text(1, "done")) << session.dump();
    EXPECT_EQ(session.row_text(0), "╔═╗ a漢b");
    // The wide character takes two columns, so 72 blank columns follow.
    EXPECT_EQ(session.row_text_full(0), "╔═╗ a漢b" + std::string(72, ' '));
    EXPECT_EQ(session.cell(0, 0).ch, U'╔');
    EXPECT_EQ(session.cell(0, 0).text, "╔");
    // Columns count cells, not characters: the box takes 0 to 2, the blank 3, a 4 and the wide
    // character 5 and 6, so b stands in column 7.
    EXPECT_EQ(session.cell(0, 5).ch, U'漢');
    EXPECT_EQ(session.cell(0, 7).ch, U'b');
    EXPECT_EQ(session.cell(0, 8).ch, U' ');
}

// A set of changes to the child's environment and the first row it must then print, in the order
// TERM, LANG, LC_ALL, FOO. An entry holding nullopt removes the variable.
struct EnvCase {
    PtyEnvironment env;
    const char* expected;
};

TEST(PtyHarness, child_gets_the_environment_the_test_controls) {
    // The first case changes nothing and so fixes the harness's defaults. The second shows that
    // removing one variable leaves the other defaults in place.
    const EnvCase cases[] = {
        {{}, "xterm-256color|C.UTF-8|C.UTF-8|unset"},
        {{{"TERM", std::nullopt}}, "unset|C.UTF-8|C.UTF-8|unset"},
        {{{"TERM", "vt100"}, {"LANG", "C"}, {"LC_ALL", std::nullopt}, {"FOO", "bar"}},
         "vt100|C|unset|bar"},
    };
    for (const auto& c : cases) {
        // The form ${NAME-unset}, without a colon, replaces just a variable that does not exist;
        // one set to an empty string would print as empty, so the two cannot be confused.
        PtyOptions options = shell(
            "printf '%s|%s|%s|%s\\n' \"${TERM-unset}\" \"${LANG-unset}\" \"${LC_ALL-unset}\" "
            "\"${FOO-unset}\"; printf '%s|%s\\n' \"$HOME\" \"$(pwd -P)\"");
        options.env = c.env;
        PtySession session(options);
        ASSERT_TRUE(session.start()) << session.error();
        ASSERT_EQ(session.wait_exit(), ExitStatus::exited(0)) << session.dump();
        EXPECT_EQ(session.row_text(0), c.expected) << session.dump();
        // pwd -P prints a path with symbolic links resolved, so the expected path is resolved as
        // well. $HOME is compared with the same string and must therefore hold the resolved path
        // too.
        std::string dir = fs::canonical(session.dir()).string();
        EXPECT_EQ(session.row_text(1), dir + "|" + dir) << session.dump();
    }
}

TEST(PtyHarness, working_directory_can_be_a_subdirectory_of_the_temporary_one) {
    PtyOptions options = shell("pwd -P");
    // A relative work_dir is taken from the session's temporary directory.
    options.work_dir = "sub/dir";
    PtySession session(options);
    // The temporary directory exists as soon as the session is constructed, which leaves room to
    // prepare it before start(). The subdirectory has to be there by then, since the child begins
    // in it.
    fs::create_directories(session.dir() / "sub/dir");
    ASSERT_TRUE(session.start()) << session.error();
    ASSERT_EQ(session.wait_exit(), ExitStatus::exited(0)) << session.dump();
    EXPECT_EQ(session.row_text(0), fs::canonical(session.dir() / "sub/dir").string());
}

TEST(PtyHarness, terminal_starts_in_normal_mode_with_the_asked_size) {
    const std::pair<int, int> sizes[] = {{25, 80}, {30, 100}, {20, 60}};
    for (auto [rows, cols] : sizes) {
        PtyOptions options = shell("stty -a");
        options.rows = rows;
        options.cols = cols;
        PtySession session(options);
        ASSERT_TRUE(session.start()) << session.error();
        ASSERT_EQ(session.wait_exit(), ExitStatus::exited(0)) << session.dump();
        // The wording is that of stty -a, for example "rows 25; columns 80". The child has already
        // ended, so a wait of zero just examines the screen as it stands.
        std::string size = "rows " + std::to_string(rows) + "; columns " + std::to_string(cols);
        EXPECT_TRUE(session.wait_for_text(-1, size, PtyDuration{0})) << size << "\n"
                                                                     << session.dump();
        auto words = screen_words(session);
        // Line editing, echo, signal keys, output processing and the newline translation in both
        // directions: the state a shell's user expects, and the one restore_problems compares
        // against at the end.
        for (const char* mode : {"icanon", "echo", "isig", "opost", "icrnl", "onlcr"}) {
            EXPECT_TRUE(has_word(words, mode)) << mode << "\n" << session.dump();
        }
        EXPECT_EQ(session.restore_problems(), "");
    }
}

struct ExitCase {
    const char* script;
    ExitStatus expected;
};

TEST(PtyHarness, exit_status_tells_an_exit_code_from_a_signal) {
    // 143 is 128 + 15, the number a shell reports for a child that SIGTERM killed. As a plain exit
    // code it must stay an exit and not be taken for signalled(SIGTERM). In the last two cases $$
    // is the shell itself, so the signal ends the session's own child.
    const ExitCase cases[] = {
        {"exit 0", ExitStatus::exited(0)},
        {"exit 7", ExitStatus::exited(7)},
        {"exit 143", ExitStatus::exited(143)},
        {"kill -KILL $$", ExitStatus::signalled(SIGKILL)},
        {"kill -TERM $$", ExitStatus::signalled(SIGTERM)},
    };
    for (const auto& c : cases) {
        PtySession session(shell(c.script));
        ASSERT_TRUE(session.start()) << session.error();
        EXPECT_EQ(session.wait_exit(), c.expected) << c.script;
        // Asking again after the wait must give the same answer: the status is kept once it has
        // been collected.
        EXPECT_EQ(session.exit_status(), c.expected) << c.script;
    }
}

TEST(PtyHarness, signal_reaches_the_child) {
    // With exec the sleep takes over the shell's process, so the signal goes straight to it and no
    // shell is left in between to turn the death into an exit code.
    PtySession killed(shell("echo ready; exec sleep 30"));
    ASSERT_TRUE(killed.start()) << killed.error();
    ASSERT_TRUE(killed.wait_for_text(0, "ready")) << killed.dump();
    killed.signal(SIGTERM);
    EXPECT_EQ(killed.wait_exit(), ExitStatus::signalled(SIGTERM));

    // The trap is set before "ready" is printed, so waiting for that word ensures the signal finds
    // the handler in place. The sleeps are short because a shell runs a trap after the command in
    // the foreground has finished.
    PtySession trapped(
        shell("trap 'echo got TERM; exit 3' TERM; echo ready; while :; do sleep 0.05; done"));
    ASSERT_TRUE(trapped.start()) << trapped.error();
    ASSERT_TRUE(trapped.wait_for_text(0, "ready")) << trapped.dump();
    trapped.signal(SIGTERM);
    EXPECT_EQ(trapped.wait_exit(), ExitStatus::exited(3));
    EXPECT_EQ(trapped.row_text(1), "got TERM") << trapped.dump();
}

TEST(PtyHarness, resize_reaches_the_child_and_the_screen) {
    // The first size goes to row 0, "ready" to row 1 and the size printed by the trap to row 2.
    // The trap then puts a Z at row 30, column 100, counted from 1, which is cell (29, 99). A
    // screen still 25 by 80 would have no such cell, so the Z proves that the harness's own screen
    // grew along with the terminal.
    PtySession session(
        shell("trap 'stty size; printf \"\\033[30;100HZ\"; exit 0' WINCH; stty size; echo ready; "
              "while :; do sleep 0.05; done"));
    ASSERT_TRUE(session.start()) << session.error();
    ASSERT_TRUE(session.wait_for_text(1, "ready")) << session.dump();
    EXPECT_EQ(session.row_text(0), "25 80");
    session.resize(30, 100);
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(0)) << session.dump();
    EXPECT_EQ(session.rows(), 30);
    EXPECT_EQ(session.cols(), 100);
    EXPECT_EQ(session.row_text(2), "30 100") << session.dump();
    EXPECT_EQ(session.cell(29, 99).ch, U'Z') << session.dump();
}

// A key and the bytes the child must read for it. The bytes are written as two hex digits with
// single blanks between, because the test works out their number from the length of this string.
struct KeyCase {
    const char* key;
    bool application_cursor;  // after the program sent DECCKM on
    const char* bytes;        // as od -tx1 prints them
};

TEST(PtyHarness, keys_arrive_as_xterm_sends_them) {
    // The cases with application_cursor on show how far that mode reaches: the arrows, Home and
    // End change from ESC [ to ESC O, so Up goes from 1b 5b 41 to 1b 4f 41, while F1 and Del stay
    // as they were. Alt puts an ESC before the character, and Ctrl-Up carries its modifier as the
    // parameter 5.
    const KeyCase cases[] = {
        {"Enter", false, "0d"},
        {"Tab", false, "09"},
        {"Shift-Tab", false, "1b 5b 5a"},
        {"Esc", false, "1b"},
        {"Backspace", false, "7f"},
        {"Up", false, "1b 5b 41"},
        {"Down", false, "1b 5b 42"},
        {"Right", false, "1b 5b 43"},
        {"Left", false, "1b 5b 44"},
        {"Home", false, "1b 5b 48"},
        {"End", false, "1b 5b 46"},
        {"Ins", false, "1b 5b 32 7e"},
        {"Del", false, "1b 5b 33 7e"},
        {"PgUp", false, "1b 5b 35 7e"},
        {"PgDn", false, "1b 5b 36 7e"},
        {"F1", false, "1b 4f 50"},
        {"F4", false, "1b 4f 53"},
        {"F5", false, "1b 5b 31 35 7e"},
        {"F6", false, "1b 5b 31 37 7e"},
        {"F10", false, "1b 5b 32 31 7e"},
        {"F11", false, "1b 5b 32 33 7e"},
        {"F12", false, "1b 5b 32 34 7e"},
        {"Ctrl-Up", false, "1b 5b 31 3b 35 41"},
        {"Ctrl-C", false, "03"},
        {"Ctrl-c", false, "03"},
        {"Alt-x", false, "1b 78"},
        {"Alt-X", false, "1b 58"},
        {"a", false, "61"},
        {"Shift-a", false, "41"},
        {"é", false, "c3 a9"},
        {"Space", false, "20"},
        {"Up", true, "1b 4f 41"},
        {"Left", true, "1b 4f 44"},
        {"Home", true, "1b 4f 48"},
        {"End", true, "1b 4f 46"},
        {"F1", true, "1b 4f 50"},
        {"Del", true, "1b 5b 33 7e"},
    };
    for (const auto& c : cases) {
        // n bytes are written in 3n - 1 characters: "1b 5b 41" has 8, and (8 + 1) / 3 gives 3.
        int count = static_cast<int>((std::string(c.bytes).size() + 1) / 3);
        // Raw mode must be on before "ready" shows: without it Enter would arrive as 0a, Ctrl-C
        // would raise a signal and single keys would wait for a newline. It also ends output
        // translation, hence the explicit \r\n. The DECCKM sequence goes out ahead of "ready", so
        // the harness has handled it before the key is sent. dd ends after exactly count bytes; if
        // fewer came it would go on waiting and the exit check would fail.
        std::string script = "stty raw -echo; printf '" +
                             std::string(c.application_cursor ? "\\033[?1h" : "") +
                             "ready\\r\\n'; dd bs=1 count=" + std::to_string(count) +
                             " 2>/dev/null | od -An -tx1; stty sane";
        PtySession session(shell(script));
        ASSERT_TRUE(session.start()) << session.error();
        ASSERT_TRUE(session.wait_for_text(0, "ready")) << session.dump();
        session.send_key(c.key);
        EXPECT_EQ(session.wait_exit(), ExitStatus::exited(0)) << c.key << "\n" << session.dump();
        // od puts a blank before each byte, so the row begins with one.
        EXPECT_EQ(session.row_text(1), std::string(" ") + c.bytes)
            << c.key << (c.application_cursor ? " (application cursor keys)" : "");
    }
}

TEST(PtyHarness, unknown_key_name_is_refused) {
    PtySession session(shell("exit 0"));
    ASSERT_TRUE(session.start()) << session.error();
    // A name that is not known throws instead of sending nothing, so a misspelt key in a test
    // cannot pass for a key without effect. The child exits at once, so the refusal has to depend
    // on the name alone.
    for (const char* name : {"NoSuchKey", "F13", "Ctrl-1", ""}) {
        EXPECT_THROW(session.send_key(name), std::invalid_argument) << name;
    }
}

TEST(PtyHarness, terminal_answers_a_cursor_position_query) {
    // ESC [ 6 n asks where the cursor is, and the reply comes in as if typed, so the harness has
    // to send it while the test is already in wait_exit. Echo is off to keep the reply itself off
    // the screen. No newline follows "ab", so od's output continues on the same row.
    PtySession session(
        shell("stty raw -echo; printf 'ab\\033[6n'; dd bs=1 count=6 2>/dev/null | od -An -tx1; "
              "stty sane"));
    ASSERT_TRUE(session.start()) << session.error();
    ASSERT_EQ(session.wait_exit(), ExitStatus::exited(0)) << session.dump();
    // ESC [ 1 ; 3 R: row 1, column 3, counted from 1.
    EXPECT_EQ(session.row_text(0), "ab 1b 5b 31 3b 33 52") << session.dump();
}

struct RestoreCase {
    const char* script;
    std::vector<std::string> problems;  // each must be named; none means none at all
};

TEST(PtyHarness, restore_problems_name_what_the_child_left_changed) {
    // What counts is the state at the end, not what happened on the way: settings saved with stty
    // -g and put back, or a cursor hidden and shown again, leave no problem behind.
    const RestoreCase cases[] = {
        {"exit 0", {}},
        {"stty raw -echo",
         {"ICANON on->off", "ECHO on->off", "ISIG on->off", "OPOST on->off", "ICRNL on->off"}},
        {"stty -icanon", {"ICANON on->off"}},
        {"s=$(stty -g); stty raw -echo; stty \"$s\"", {}},
        {"printf '\\033[?25l'", {"cursor hidden"}},
        {"printf '\\033[?1049h'", {"alternate screen active"}},
        {"printf '\\033[?1049h\\033[?25l\\033[?25h\\033[?1049l'", {}},
    };
    for (const auto& c : cases) {
        PtySession session(shell(c.script));
        ASSERT_TRUE(session.start()) << session.error();
        ASSERT_EQ(session.wait_exit(), ExitStatus::exited(0)) << c.script;
        std::string problems = session.restore_problems();
        // The loop below has nothing to check when no problem is expected, so that case needs its
        // own comparison with the empty string. The loop looks for parts of the text and allows
        // further problems beside those named.
        if (c.problems.empty()) {
            EXPECT_EQ(problems, "") << c.script;
        }
        for (const auto& problem : c.problems) {
            EXPECT_NE(problems.find(problem), std::string::npos)
                << c.script << ": expected \"" << problem << "\" in \"" << problems << "\"";
        }
    }
}

TEST(PtyHarness, input_the_child_left_unread_is_counted) {
    // dd takes one byte, so of "abc" 3 - 1 = 2 are left.
    const std::pair<const char*, int> cases[] = {{"a", 0}, {"abc", 2}};
    for (auto [typed, unread] : cases) {
        // Raw mode makes the typed bytes readable without a newline; in line mode dd would go on
        // waiting for one.
        PtySession session(shell(
            "stty raw -echo; printf 'ready\\r\\n'; dd bs=1 count=1 >/dev/null 2>&1; stty sane"));
        ASSERT_TRUE(session.start()) << session.error();
        ASSERT_TRUE(session.wait_for_text(0, "ready")) << session.dump();
        session.send(typed);
        ASSERT_EQ(session.wait_exit(), ExitStatus::exited(0)) << session.dump();
        EXPECT_EQ(session.unread_input(), unread) << "typed " << typed;
    }
}

TEST(PtyHarness, waits_give_up_on_timeout_and_after_the_child_ended) {
    PtySession silent(shell("exec sleep 30"));
    ASSERT_TRUE(silent.start()) << silent.error();
    EXPECT_FALSE(silent.wait_for_text(-1, "never", PtyDuration{200}));
    // A wait that runs out reports running() and leaves the child alone; the destructor ends the
    // sleep later.
    EXPECT_EQ(silent.wait_exit(PtyDuration{100}), ExitStatus::running());

    PtySession ended(shell("echo bye; exit 5"));
    ASSERT_TRUE(ended.start()) << ended.error();
    // No timeout is given here: the wait must return false because the child has ended and the
    // text can no longer come. It also collects the exit status, which the next line reads without
    // a wait_exit.
    EXPECT_FALSE(ended.wait_for_text(-1, "never"));
    EXPECT_EQ(ended.exit_status(), ExitStatus::exited(5));
    // The output written just before the end is all there.
    EXPECT_EQ(ended.row_text(0), "bye");
    // raw() holds the bytes as the terminal sent them, after its output processing turned the \n
    // into \r\n.
    EXPECT_EQ(ended.raw(), "bye\r\n");
}

TEST(PtyHarness, a_program_that_cannot_start_is_reported) {
    PtyOptions options;
    options.argv = {"/no/such/program"};
    PtySession session(options);
    // The failure has to come back from start() itself, with the call and the path in error(), and
    // not look like a child that ran and exited with some code.
    EXPECT_FALSE(session.start());
    EXPECT_NE(session.error().find("execve"), std::string::npos) << session.error();
    EXPECT_NE(session.error().find("/no/such/program"), std::string::npos) << session.error();
}

TEST(PtyHarness, stdin_from_a_file_and_stderr_to_a_pipe) {
    // With /dev/null as its input cat meets the end of file at once; on the terminal it would wait
    // for typing and the script would not get any further.
    PtyOptions options =
        shell("[ -t 0 ] || echo 'stdin not a tty'; cat; echo oops >&2; echo 'on terminal'");
    options.stdin_path = "/dev/null";
    options.capture_stderr = true;
    PtySession session(options);
    ASSERT_TRUE(session.start()) << session.error();
    ASSERT_EQ(session.wait_exit(), ExitStatus::exited(0)) << session.dump();
    EXPECT_EQ(session.row_text(0), "stdin not a tty");
    EXPECT_EQ(session.row_text(1), "on terminal");
    // A bare \n, unlike the \r\n in raw(): a pipe does no output processing.
    EXPECT_EQ(session.stderr_output(), "oops\n");
    EXPECT_EQ(session.raw().find("oops"), std::string::npos) << session.raw();
}

TEST(PtyHarness, destruction_kills_the_child_and_removes_the_directory) {
    pid_t pid;
    fs::path dir;
    {
        PtySession session(shell("echo ready; exec sleep 30"));
        ASSERT_TRUE(session.start()) << session.error();
        ASSERT_TRUE(session.wait_for_text(0, "ready"));
        // Both are copied out because the session is gone when they are checked.
        pid = session.pid();
        dir = session.dir();
        fs::create_directories(dir / "locked/inner");
        std::ofstream(dir / "locked/inner/file") << "x";
        // Without write permission on "locked" its contents cannot be removed by an ordinary user,
        // so the clean-up has to restore the permission before it deletes the tree.
        fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    }
    // Signal 0 sends nothing and just tests whether the process exists. ESRCH means that the child
    // was also waited for, since a zombie would still be found. errno is read on the next line, so
    // no other call belongs between the two.
    EXPECT_EQ(kill(pid, 0), -1) << "child " << pid << " still exists";
    EXPECT_EQ(errno, ESRCH);
    EXPECT_FALSE(fs::exists(dir)) << dir;
}

TEST(PtyHarness, piped_run_has_no_terminal_at_all) {
    // Opening /dev/tty fails in a process without a controlling terminal. The attempt is made in a
    // subshell because a failed redirection on the special builtin ":" may end the shell that runs
    // it, and the shell's own message is discarded to keep it out of err. TERM is still set,
    // although there is no terminal.
    PipedRun run =
        run_piped({"/bin/sh", "-c",
                   "printf out; printf err >&2; [ -t 0 ] || printf ' notty' >&2; "
                   "(: </dev/tty) 2>/dev/null || printf ' noctty' >&2; printf \" $TERM\"; exit 4"});
    EXPECT_EQ(run.status, ExitStatus::exited(4));
    EXPECT_EQ(run.out, "out xterm-256color");
    EXPECT_EQ(run.err, "err notty noctty");
}

}  // namespace
