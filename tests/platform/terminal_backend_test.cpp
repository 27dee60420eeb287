/*
 * Runs the terminal back end against a pseudo-terminal held by the test: cells are set in the
 * shared video model or bytes typed on the master side, and what the back end writes, returns or
 * ends with is checked. A typical test fills the model, opens the terminal, flushes once and
 * throws that output away, so that what is read after the next change comes from that change.
 * Where the process itself must stop, crash or end, a forked child runs the back end on the same
 * pseudo-terminal while the parent reads and waits. The model, locale, environment and signal
 * state belong to the whole process, so whatever a test changes there has to be put back or reset.
 * Several tests depend on time, with sleeps chosen to fall on one side of the drawing interval or
 * the escape delay.
 */
#include "platform/terminal_backend.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "platform/backend.h"
#include "platform/cp437.h"
#include "platform/dos_drive.h"
#include "platform/dos_file.h"
#include "platform/dos_find.h"
#include "platform/program_end.h"
#include "platform/video_memory.h"
#include "support/temp_tree.h"

namespace {

using namespace std::chrono_literals;

// Bytes as text a person can read in a failure message.
std::string visible(const std::string& bytes) {
    std::string out;
    // Bytes are taken as unsigned: as a signed char 0xE9 would be negative, pass for a control
    // code and print as ffffffe9. ESC [ A comes out as \e[A and the bell as \x07.
    for (const unsigned char byte : bytes) {
        if (byte == 0x1B) {
            out += "\\e";
        } else if (byte < 0x20 || byte >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

// An environment variable set for one test and put back afterwards.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied before setenv(), which may change or free the text getenv()
        // points to.
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        // A variable that was not set before is removed again, which is not the same as leaving it
        // set to an empty value.
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    // A copy would put the old value back a second time, perhaps after a later change.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char* name_;
    std::optional<std::string> old_;
};

// Sets one cell of page 0: the character byte, then its attribute in the byte after it. This
// changes the model alone; the terminal sees it when the back end next draws.
void put_cell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    video().memory[video_offset(0, row, column)] = character;
    video().memory[video_offset(0, row, column) + 1] = attribute;
}

// The start-up screen: blank, black on light grey, bright backgrounds, no cursor.
void paint_start_screen() {
    for (int row = 0; row < SCREEN_ROWS; ++row)
        for (int column = 0; column < SCREEN_COLUMNS; ++column)
            put_cell(row, column, ' ', 0x70);
    video().bright_backgrounds = true;
    video().cursor_start = CURSOR_HIDE_BIT;
}

// Gives each test a reset model and a pseudo-terminal of 30 rows by 100 columns, more than the 80
// x 25 the program needs, so the size notice stays away. The back end is not opened here, which
// lets a test set its cells, environment or another terminal size first.
class TerminalBackendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Copied into a string, because the text setlocale() returns may be overwritten by the
        // next call that changes the locale.
        saved_locale_ = std::setlocale(LC_ALL, nullptr);
        // Opening a terminal sets the video mode from its colours, so the mode is saved here and
        // put back by hand after the last video_reset().
        saved_mode_ = video().video_mode;
        video_reset();
        open_pty(30, 100);
    }

    void TearDown() override {
        set_backend(nullptr);  // a test that installed its terminal may have stopped early
        // The back end goes before the descriptors are closed: leaving writes to the slave and
        // restores its modes.
        terminal_.reset();
        close_pty();
        std::setlocale(LC_ALL, saved_locale_.c_str());
        video_reset();
        video().video_mode = saved_mode_;
    }

    // Opens a new pair of the given size; rows come first. A pair already open must be closed
    // beforehand, or its descriptors are lost.
    void open_pty(int rows, int columns) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
        // Taken before any back end has touched the terminal, so this is what every later check of
        // restored modes compares with.
        ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    }

    // Can be called twice: the -1 left behind marks an end as closed, so TearDown() does not close
    // a number that may by then belong to another file.
    void close_pty() {
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
        master_ = slave_ = -1;
    }

    // TERM and LC_ALL have these values only during this call, and the old ones are back when it
    // returns. A test that needs another variable, such as ESCDELAY, sets it before calling and
    // keeps it in its own scope.
    void open_terminal(const char* term = "xterm-256color", const char* locale = "C.UTF-8") {
        ScopedEnv term_env("TERM", term);
        ScopedEnv locale_env("LC_ALL", locale);
        std::string error;
        terminal_ = TerminalBackend::open(slave_, slave_, error);
        ASSERT_TRUE(terminal_) << error;
        take_output();  // ncurses' own start
    }

    // All the terminal has written, once it has been quiet a moment.
    std::string take_output() {
        std::string bytes;
        char buffer[4096];
        pollfd master{master_, POLLIN, 0};
        // Quiet means 30 ms with nothing to read, and each read starts the wait anew, so a writer
        // that never pauses would keep this loop going. POLLIN is checked as well because a
        // hang-up alone also makes poll() return more than 0.
        while (poll(&master, 1, 30) > 0 && (master.revents & POLLIN) != 0) {
            const ssize_t count = read(master_, buffer, sizeof buffer);
            if (count <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(count));
        }
        return bytes;
    }

    // Bytes written to the master arrive at the slave as keyboard input. The call can return
    // before they can be read there, so tests follow it with a short sleep or with wait_key().
    void type(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The status the program ends with, or nullopt when it goes on.
    template <typename Call>
    static std::optional<int> program_end_of(Call call) {
        // An empty result means the call returned, which keeps that apart from a program end with
        // status 0. Any other exception passes through to the test.
        try {
            call();
        } catch (const ProgramEnd& end) {
            return end.status;
        }
        return std::nullopt;
    }

    // Runs body in a child process on the same pseudo-terminal; what it returns
    // is the child's exit status.
    template <typename Body>
    pid_t start_child(Body body) {
        // Set before the fork so that the child inherits them; the parent's copies are put back
        // when this function returns, the child's die with it.
        ScopedEnv term_env("TERM", "xterm-256color");
        ScopedEnv locale_env("LC_ALL", "C.UTF-8");
        const pid_t child = fork();
        if (child == 0) {
            // Tells failures apart in the exit status: 99 is an unexpected exception, while the
            // bodies return 98 when the terminal does not open and 97 for a wrong key.
            int status = 99;
            try {
                status = body();
            } catch (const ProgramEnd& end) {
                // By now the body's locals have been destroyed, its back end among them, so the
                // terminal has been given back before the child exits.
                status = end.status;
            } catch (...) {
            }
            // _exit() skips the exit handlers and the stdio buffers copied from the parent, which
            // would otherwise print the test output a second time.
            _exit(status);
        }
        return child;
    }

    // Reads the terminal until the child stops or ends (or 10 s pass).
    int wait_child(pid_t child, std::string& output, int options = 0) {
        // A quiet round lasts the 30 ms of take_output(), so 300 rounds make about 9 s. The
        // reading must go on while waiting: a child blocked on a full terminal could not reach its
        // end.
        for (int round = 0; round < 300; ++round) {
            output += take_output();
            int status = 0;
            // WNOHANG gives 0 while the child runs. With WUNTRACED in options a stopped child is
            // reported too; without it only an ended one is.
            const pid_t done = waitpid(child, &status, WNOHANG | options);
            if (done == child) return status;
            if (done < 0) break;
        }
        // SIGKILL works on a stopped child as well, and the blocking waitpid() then reaps it. The
        // -1 returned below counts on Linux as neither exited, signalled nor stopped, so the
        // caller's assertion on the status fails too.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        ADD_FAILURE() << "the child did not stop or end";
        return -1;
    }

    // Reads the terminal until text appears in it (or 10 s pass).
    std::string output_until(const std::string& text) {
        std::string output;
        // The search covers everything gathered so far, so text split between two reads is still
        // found. After the last round the output is returned without the text, and callers check
        // for it again.
        for (int round = 0; round < 300 && output.find(text) == std::string::npos; ++round)
            output += take_output();
        return output;
    }

    // The modes belong to the terminal and not to a descriptor, so the parent sees here what a
    // child set or put back through its own copy of the slave.
    void expect_modes_as_before() {
        termios now{};
        ASSERT_EQ(tcgetattr(slave_, &now), 0);
        EXPECT_EQ(now.c_lflag, before_.c_lflag);
        EXPECT_EQ(now.c_iflag, before_.c_iflag);
        EXPECT_EQ(now.c_oflag, before_.c_oflag);
    }

    // Either end is -1 while it is not open.
    int master_ = -1;
    int slave_ = -1;
    // The modes of the terminal as opened; the test that reuses one terminal for many children
    // also sets them again between rounds.
    termios before_{};
    std::unique_ptr<TerminalBackend> terminal_;
    std::string saved_locale_;
    int saved_mode_ = VIDEO_MODE_COLOUR;
};

// The four letters share one attribute and lie side by side, so they are expected as one unbroken
// run in the output. The second flush may not write a single byte, not even a cursor move.
TEST_F(TerminalBackendTest, first_flush_paints_and_an_unchanged_model_writes_nothing) {
    paint_start_screen();
    const char title[] = "DISK";
    for (int i = 0; title[i] != '\0'; ++i)
        put_cell(0, 38 + i, static_cast<std::uint8_t>(title[i]), 0x1F);
    open_terminal();
    EXPECT_EQ(take_output(), "") << "open must not draw the model";

    terminal_->flush();
    const std::string first = take_output();
    EXPECT_NE(first.find("\x1b[H\x1b[2J"), std::string::npos) << visible(first);
    EXPECT_NE(first.find("DISK"), std::string::npos) << visible(first);

    terminal_->flush();
    EXPECT_EQ(visible(take_output()), "");
}

TEST_F(TerminalBackendTest, small_changes_write_few_bytes) {
    paint_start_screen();
    open_terminal();
    terminal_->flush();
    take_output();

    // Only the attribute bytes of 13 blanks change. The blanks are still expected again in the new
    // colours, hence more than 13 bytes; the limit of 80 keeps the writer from sending the whole
    // row.
    for (int column = 20; column < 33; ++column)
        video().memory[video_offset(0, 7, column) + 1] = 0x07;
    terminal_->flush();
    const std::string row = take_output();
    EXPECT_LT(row.size(), 80u) << visible(row);
    EXPECT_GT(row.size(), 13u) << visible(row);

    put_cell(12, 40, 'X', 0x4E);
    terminal_->flush();
    const std::string cell = take_output();
    // The move to row 12, column 40 is ESC [13;41H, 8 bytes, and the X is one more, which leaves
    // at most 14 for colours and everything else.
    EXPECT_LT(cell.size(), 24u) << visible(cell);
    EXPECT_NE(cell.find('X'), std::string::npos) << visible(cell);
}

// Row texts that differ all along, so that only moving them is cheap.
void put_row_text(int row, int number) {
    char text[SCREEN_COLUMNS + 1];
    // The zero-padded width varies with the number, so neighbouring rows differ in length as well
    // as in digits. Number 17 gives width 43 and value 134623: 7 + 43 = 50 characters. The longest
    // text, 7 + 46 = 53, fits the buffer.
    std::snprintf(text, sizeof text, "row %02d %0*d", number, 40 + number % 7, number * 7919);
    for (int column = 0; column < SCREEN_COLUMNS; ++column) {
        // The rest of the row is filled with blanks, so nothing of a longer text written there
        // before stays behind.
        const char character = column < static_cast<int>(std::strlen(text)) ? text[column] : ' ';
        put_cell(row, column, static_cast<std::uint8_t>(character), 0x1E);
    }
}

// The rows of a list as it scrolls: first..first+16 on rows 6-22.
void put_list(int first) {
    // put_list(0) puts numbers 0 to 16 on these 17 rows and put_list(1) numbers 1 to 17. Going
    // from one to the other is thus a move by one row with a single new row, 17 at the bottom or 0
    // at the top.
    for (int row = 6; row <= 22; ++row)
        put_row_text(row, first + row - 6);
}

TEST_F(TerminalBackendTest, scrolled_rows_are_moved_by_the_terminal_not_sent_again) {
    paint_start_screen();
    put_list(0);
    open_terminal();
    terminal_->flush();
    take_output();

    put_list(1);
    // The model already holds the moved rows when the scroll is noted. The note gives the top and
    // bottom row, the first and last column and the distance: 1 for up, -1 for down.
    video_note_scroll({6, 22, 0, SCREEN_LAST_COLUMN, 1});
    terminal_->flush();
    const std::string up = take_output();
    // xterm's delete line at the top row and insert line at the bottom one.
    EXPECT_NE(up.find("\x1b[7;1H\x1b[M"), std::string::npos) << visible(up);
    EXPECT_GT(up.find("\x1b[23;1H\x1b[L"), up.find("\x1b[M")) << visible(up);
    EXPECT_NE(up.find("row 17"), std::string::npos) << "the new row is drawn\n" << visible(up);
    // Row 10 is on the screen before and after, one line higher. Its text may be missing from the
    // output only if the terminal moved it.
    EXPECT_EQ(up.find("row 10"), std::string::npos) << "a moved row is sent\n" << visible(up);
    // The new row takes 50 characters, so this leaves room for the moves and colours but not for
    // two more rows.
    EXPECT_LT(up.size(), 120u) << visible(up);

    // The second scroll starts from what the first one left, so it also checks that the back end's
    // record of the screen was moved along with the terminal's lines.
    put_list(0);
    video_note_scroll({6, 22, 0, SCREEN_LAST_COLUMN, -1});
    terminal_->flush();
    const std::string down = take_output();
    // The bottom row deleted first, so the rows below come back in place.
    EXPECT_NE(down.find("\x1b[M"), std::string::npos) << visible(down);
    EXPECT_GT(down.find("\x1b[7;1H\x1b[L"), down.find("\x1b[M")) << visible(down);
    EXPECT_NE(down.find("row 00"), std::string::npos) << visible(down);
    EXPECT_EQ(down.find("row 10"), std::string::npos) << visible(down);
}

TEST_F(TerminalBackendTest, a_scroll_the_cells_do_not_bear_out_is_not_made) {
    paint_start_screen();
    put_list(0);
    open_terminal();
    terminal_->flush();
    take_output();

    // Said to have scrolled, but only one cell changed.
    put_cell(12, 70, 'X', 0x4E);
    // A writer that took this note at its word would shift 17 rows that have not moved and then
    // have to draw them again. The note is a hint to be checked against the cells, and here the
    // single changed cell is all that may go out.
    video_note_scroll({6, 22, 0, SCREEN_LAST_COLUMN, 1});
    terminal_->flush();
    const std::string out = take_output();
    EXPECT_EQ(out.find("\x1b[M"), std::string::npos) << visible(out);
    EXPECT_EQ(out.find("\x1b[L"), std::string::npos) << visible(out);
    EXPECT_LT(out.size(), 24u) << visible(out);
}

// Draws one character per round on an otherwise reset screen, so that the expected bytes can be
// put down to that cell. The line-drawing character takes two cases because the switch to the
// terminal's own set and the letter sent in it are looked for separately.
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
        // Character 7 has a glyph in the set; sent as a raw byte it would ring the bell instead of
        // showing.
        EXPECT_EQ(bytes.find('\a'), std::string::npos) << visible(bytes);
        if (std::strcmp(c.locale, "C") == 0) {
            for (const unsigned char byte : bytes)
                EXPECT_LT(byte, 0x80) << "raw byte in " << visible(bytes);
        }
        // Only one back end can be open at a time, so this one goes before the next round opens
        // its own. Its leaving sequences are read here, or they would turn up in the next case's
        // output.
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
        // A value that is neither mode, so a mode left by the round before cannot pass for one set
        // by this opening.
        video().video_mode = -1;
        open_terminal(c.term);
        EXPECT_EQ(video().video_mode, c.mode) << c.term;
        terminal_.reset();
        take_output();
    }
}

TEST_F(TerminalBackendTest, cursor_is_placed_and_shown_or_hidden) {
    video().cursor_row = 5;
    video().cursor_column = 10;
    open_terminal();
    terminal_->flush();
    const std::string shown = take_output();
    // The model counts from 0 and the terminal from 1: row 5, column 10 becomes 6;11.
    EXPECT_NE(shown.find("\x1b[6;11H"), std::string::npos) << visible(shown);
    EXPECT_NE(shown.find("\x1b[?25h"), std::string::npos) << visible(shown);

    // No cell changes here, so the flush has to notice the cursor's state by itself.
    video().cursor_start = CURSOR_HIDE_BIT;
    terminal_->flush();
    const std::string hidden = take_output();
    EXPECT_NE(hidden.find("\x1b[?25l"), std::string::npos) << visible(hidden);
}

// The Up key has no character and arrives as character 0 with scan code 72, while a plain letter
// arrives with scan code 0. The first key is awaited with wait_key(); for the second a sleep gives
// the byte time to arrive, because key_waiting() is a poll.
TEST_F(TerminalBackendTest, typed_bytes_arrive_as_keys) {
    open_terminal();
    EXPECT_FALSE(terminal_->key_waiting());
    type("\x1b[A");
    terminal_->wait_key();
    ASSERT_TRUE(terminal_->key_waiting());
    EXPECT_EQ(terminal_->take_key(), (BiosKey{0, 72}));
    type("q");
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(terminal_->key_waiting());
    EXPECT_EQ(terminal_->take_key(), (BiosKey{'q', 0}));
    EXPECT_FALSE(terminal_->key_waiting());
}

TEST_F(TerminalBackendTest, lone_escape_is_escape_after_the_delay) {
    // Set before opening and kept to the end of the test. An ESC may be the start of a longer
    // sequence, so it counts as a key of its own only when nothing has followed it for this many
    // milliseconds.
    ScopedEnv delay("ESCDELAY", "20");
    open_terminal();
    type("\x1b");
    terminal_->wait_key();
    EXPECT_EQ(terminal_->take_key(), (BiosKey{0x1B, 1}));
}

TEST_F(TerminalBackendTest, keys_typed_ahead_are_dropped_decoded_or_not) {
    open_terminal();
    type("ab\x1b[A");
    std::this_thread::sleep_for(20ms);
    // This call gives the back end the chance to take in the first batch; the second is typed
    // afterwards, so the drop has to cover both keys already read and bytes still in the terminal.
    ASSERT_TRUE(terminal_->key_waiting());
    type("cd\x1b[");  // a sequence cut off: it must not swallow the next key
    std::this_thread::sleep_for(20ms);
    terminal_->discard_typed_ahead();
    EXPECT_FALSE(terminal_->key_waiting());
    // Had the cut sequence been remembered, the y would complete ESC [ and be swallowed with it.
    type("y");
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(terminal_->key_waiting());
    EXPECT_EQ(terminal_->take_key(), (BiosKey{'y', 0}));
    EXPECT_FALSE(terminal_->key_waiting());
}

TEST_F(TerminalBackendTest, the_rest_of_a_sequence_cut_by_the_drop_is_dropped_with_it) {
    // A full second, so that the rest of the sequence, typed about 20 ms into the drop, still
    // belongs to the ESC.
    ScopedEnv delay("ESCDELAY", "1000");
    open_terminal();
    type("x\x1b");
    std::this_thread::sleep_for(20ms);
    std::thread typist([this] {
        std::this_thread::sleep_for(20ms);
        [[maybe_unused]] const ssize_t written = write(master_, "[A", 2);
    });
    terminal_->discard_typed_ahead();
    // Joined before the y is typed, so that the y surely comes after the two bytes of the cut
    // sequence.
    typist.join();
    type("y");
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(terminal_->key_waiting());
    EXPECT_EQ(terminal_->take_key(), (BiosKey{'y', 0})) << "no '[' or 'A' of the cut sequence";
}

TEST_F(TerminalBackendTest, a_burst_is_dropped_until_the_keyboard_has_been_quiet) {
    open_terminal();
    type("abc");
    // Keys a little apart, as the rest of a paste or a fast typist's come.
    std::thread typist([this] {
        // Five keys 40 ms apart keep the burst going for some 200 ms. A drop that took a gap of 40
        // ms for quiet would return early and leave a later z to be found below.
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(40ms);
            [[maybe_unused]] const ssize_t written = write(master_, "z", 1);
        }
    });
    terminal_->discard_burst();
    typist.join();
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(terminal_->key_waiting()) << "every key of the burst went";
    type("y");
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(terminal_->key_waiting());
    EXPECT_EQ(terminal_->take_key(), (BiosKey{'y', 0}));
}

TEST_F(TerminalBackendTest, a_signal_during_a_burst_ends_the_program) {
    open_terminal();
    std::atomic<bool> stop{false};
    // A burst that does not end by itself (for 5 s at most).
    std::thread typist([this, &stop] {
        // A key about every 20 ms leaves no gap as long as the 40 ms that discard_burst() must sit
        // through in the test above, so only the signal can end the wait in good time.
        for (int i = 0; i < 250 && !stop; ++i) {
            [[maybe_unused]] const ssize_t written = write(master_, "z", 1);
            std::this_thread::sleep_for(20ms);
        }
    });
    std::thread sender([] {
        std::this_thread::sleep_for(100ms);
        kill(getpid(), SIGTERM);
    });
    const std::optional<int> status = program_end_of([&] { terminal_->discard_burst(); });
    stop = true;
    typist.join();
    sender.join();
    // The status follows the shell's custom of 128 plus the signal number, here 128 + 15 = 143.
    EXPECT_EQ(status, 128 + SIGTERM) << "the wait serves the signal as a key wait does";
}

TEST_F(TerminalBackendTest, hangup_ends_the_program_with_status_1) {
    // Both ways of asking for a key must notice the hang-up: the poll, and the wait that would
    // otherwise sleep for good.
    for (const bool blocking : {false, true}) {
        open_terminal();
        // Closing the last descriptor of the master is a hang-up for the slave. The member is set
        // to -1 at once so that close_pty() does not close that number again.
        close(master_);
        master_ = -1;
        const std::optional<int> status = program_end_of([&] {
            if (blocking) {
                terminal_->wait_key();
            } else {
                terminal_->key_waiting();
            }
        });
        EXPECT_EQ(status, 1) << (blocking ? "wait_key" : "key_waiting");
        terminal_.reset();  // must not hang on a terminal that is gone
        // A slave without its master is of no more use, so the next round, and TearDown() after
        // it, get a new pair.
        close_pty();
        open_pty(30, 100);
    }
}

TEST_F(TerminalBackendTest, leaving_restores_the_terminal_and_clears_it) {
    open_terminal();
    terminal_->flush();
    take_output();
    terminal_.reset();
    const std::string bytes = take_output();
    EXPECT_NE(bytes.find("\x1b[?25h"), std::string::npos) << visible(bytes);
    EXPECT_NE(bytes.find("\x1b[?1049l"), std::string::npos) << visible(bytes);
    const std::string clear = "\x1b[H\x1b[2J";
    // Checked first because the subtraction below is unsigned and would wrap on a shorter output.
    ASSERT_GE(bytes.size(), clear.size());
    EXPECT_EQ(visible(bytes.substr(bytes.size() - clear.size())), visible(clear))
        << "the clear comes last, after leaving the alternate screen: " << visible(bytes);

    // All four flag words and the control characters are compared here; expect_modes_as_before()
    // looks at three of the words only.
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(after.c_cflag, before_.c_cflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before_.c_cc, sizeof after.c_cc), 0);
}

// A first signal is only recorded, and the key calls turn it into the end of the program. The
// exception must come from one call alone: code that runs while the program unwinds may ask for
// keys again and must not be thrown out a second time.
TEST_F(TerminalBackendTest, terminating_signal_ends_the_program_at_the_next_call) {
    open_terminal();
    raise(SIGTERM);
    // Drawing may happen inside a destructor: only a key wait is a safe point.
    EXPECT_EQ(program_end_of([&] { terminal_->flush(); }), std::nullopt);
    EXPECT_EQ(program_end_of([&] { terminal_->changed(); }), std::nullopt);
    EXPECT_EQ(program_end_of([&] { terminal_->before_blocking(); }), std::nullopt);
    EXPECT_EQ(program_end_of([&] { terminal_->key_waiting(); }), 128 + SIGTERM);
    EXPECT_EQ(program_end_of([&] { terminal_->key_waiting(); }), std::nullopt)
        << "the program is already ending";
    // Reopening must begin afresh: the program end already reported above may not keep the next
    // signal from being served.
    terminal_.reset();
    take_output();

    open_terminal();
    std::thread sender([] {
        // Long enough for the main thread to be inside wait_key() by then, so that the signal has
        // to wake a wait under way.
        std::this_thread::sleep_for(50ms);
        kill(getpid(), SIGHUP);
    });
    const std::optional<int> status = program_end_of([&] { terminal_->wait_key(); });
    sender.join();
    EXPECT_EQ(status, 128 + SIGHUP) << "wait_key wakes for it";
}

TEST_F(TerminalBackendTest, small_terminal_gets_a_notice_and_refuses_keys) {
    close_pty();
    open_pty(20, 60);
    put_cell(0, 0, 'A', 0x70);
    open_terminal();
    // The notice is written at open; take_output() in open_terminal() took it.
    terminal_->flush();
    EXPECT_EQ(visible(take_output()), "") << "nothing of the model while too small";
    type("x");
    std::this_thread::sleep_for(20ms);
    // The key is refused for good and not kept for later; the bell is the only answer to it.
    EXPECT_FALSE(terminal_->key_waiting());
    EXPECT_EQ(visible(take_output()), "\\x07") << "a refused key rings the bell";

    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    // Resized to exactly the 25 rows and 80 columns needed, the smallest size that must be
    // accepted.
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
    raise(SIGWINCH);  // this process has no controlling terminal to send it
    terminal_->flush();
    const std::string repaint = take_output();
    EXPECT_NE(repaint.find("\x1b[H\x1b[2J"), std::string::npos) << visible(repaint);
    // The A has been in the model since before the opening, so the full repaint has to come from
    // the model and not from changes noted since.
    EXPECT_NE(repaint.find('A'), std::string::npos) << visible(repaint);
}

TEST_F(TerminalBackendTest, small_terminal_notice_text) {
    // What is needed, what it has, and the way out; cut to a narrower terminal.
    const struct {
        int rows, columns;
        std::string notice;
    } cases[] = {
        {20, 60, "DISKWRANGLER needs 80 x 25, has 60 x 20. Ctrl-C quits."},
        {24, 80, "DISKWRANGLER needs 80 x 25, has 80 x 24. Ctrl-C quits."},
        {10, 30, "DISKWRANGLER needs 80 x 25, has 30 x 10. Ctrl-C quits."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notice);
        terminal_.reset();
        // Opened by hand in each round, because open_terminal() throws away the very output in
        // which the notice appears.
        close_pty();
        open_pty(c.rows, c.columns);
        ScopedEnv term_env("TERM", "xterm-256color");
        ScopedEnv locale_env("LC_ALL", "C.UTF-8");
        std::string error;
        terminal_ = TerminalBackend::open(slave_, slave_, error);
        ASSERT_TRUE(terminal_) << error;
        const std::string bytes = take_output();
        const auto width = static_cast<std::size_t>(c.columns);
        // The full notice is 54 characters and fits 60 or 80 columns. At 30 columns it must end as
        // "DISKWRANGLER needs 80 x 25, ha", and the text one character longer may not appear.
        EXPECT_NE(bytes.find(c.notice.substr(0, width)), std::string::npos) << visible(bytes);
        if (c.notice.size() > width) {
            EXPECT_EQ(bytes.find(c.notice.substr(0, width + 1)), std::string::npos)
                << "cut to the width: " << visible(bytes);
        }
    }
}

TEST_F(TerminalBackendTest, changes_show_once_the_interval_has_passed) {
    open_terminal();
    terminal_->flush();
    take_output();
    put_cell(1, 1, 'Z', 0x07);
    // Longer than the drawing interval, so changed() has no reason to hold the cell back.
    std::this_thread::sleep_for(60ms);
    terminal_->changed();
    EXPECT_NE(take_output().find('Z'), std::string::npos) << "changed() shows it";

    terminal_->flush();
    put_cell(1, 2, 'Y', 0x07);
    terminal_->changed();  // too soon after the flush, most likely
    const std::string soon = take_output();
    std::this_thread::sleep_for(60ms);
    EXPECT_FALSE(terminal_->key_waiting());
    const std::string later = take_output();
    // Which of the two calls shows the change depends on the speed of the machine, so both outputs
    // are searched together.
    EXPECT_NE((soon + later).find('Y'), std::string::npos)
        << "a waiting change shows by key_waiting() at the latest: " << visible(soon) << " | "
        << visible(later);
}

// The drawing thread hands its change over and goes off into a long call (a
// copy of a large file): nothing more is asked of the back end, yet the change
// shows, and the terminal's record of it stays exact.
TEST_F(TerminalBackendTest, a_change_left_before_a_blocking_call_shows_while_it_blocks) {
    open_terminal();
    terminal_->flush();
    take_output();
    terminal_->flush();
    put_cell(3, 3, 'Q', 0x07);
    terminal_->changed();  // just after a paint: the change must wait its turn
    terminal_->before_blocking();

    // From here until the text appears no call is made on the back end, so the frame has to be
    // drawn by its painter thread alone.
    const std::string bytes = output_until("Q");
    EXPECT_NE(bytes.find('Q'), std::string::npos) << visible(bytes);
    terminal_->flush();
    // The painter must have entered the cell in the record of what is on the screen; otherwise
    // this flush would send the Q again.
    EXPECT_EQ(take_output().find('Q'), std::string::npos) << "shown once, and known as shown";
}

// A frame handed over and then overtaken by a paint of the model is never
// shown after it.
TEST_F(TerminalBackendTest, a_frame_handed_over_never_shows_after_a_newer_paint) {
    open_terminal();
    terminal_->flush();
    take_output();
    // Repeated because the order of the painter and the flush is a race that a single round might
    // win by luck.
    for (int round = 0; round < 20; ++round) {
        terminal_->flush();
        put_cell(4, 4, 'A', 0x07);
        terminal_->changed();
        terminal_->before_blocking();
        put_cell(4, 4, 'B', 0x07);
        terminal_->flush();
        std::this_thread::sleep_for(60ms);  // past the handed frame's time
        const std::string bytes = take_output();
        // Whether the A was shown at all is left open; it may only not follow the last B, since
        // the terminal would then be left showing the older frame.
        const std::size_t b = bytes.rfind('B');
        ASSERT_NE(b, std::string::npos) << visible(bytes);
        EXPECT_EQ(bytes.find('A', b), std::string::npos) << round << ": " << visible(bytes);
        // Blanked again so that the A and the B of the next round are real changes.
        put_cell(4, 4, ' ', 0x07);
        terminal_->flush();
        take_output();
    }
}

TEST_F(TerminalBackendTest,
       a_change_waiting_for_its_interval_is_handed_over_by_each_file_operation) {
    TempTree tree("dw_blocking_");
    tree.file("old.txt");
    tree.directory("Sub");
    std::string message;
    ASSERT_EQ(dos_drives_configure(("C=" + tree.root()).c_str(), tree.root(), message), 0)
        << message;
    // Declared after the tree and therefore destroyed before it: the drives are reset while the
    // directory still exists, also when an assertion ends the test early.
    struct DrivesBack {
        ~DrivesBack() { dos_drives_reset(); }
    } drives_back;
    open_terminal();
    // The file operations are given no back end, so the one to hand changes to must be installed
    // for the whole process. TearDown() takes it out before destroying it.
    set_backend(terminal_.get());
    struct Case {
        const char* name;
        int (*call)();
    };
    // The order matters: "create" makes the NEW.TXT that "delete" removes at the end.
    const Case cases[] = {
        {"create",
         [] {
             int handle = 0;
             const int error = dos_create("C:\\NEW.TXT", 0, handle);
             if (error == 0) dos_close(handle);
             return error;
         }},
        {"open",
         [] {
             int handle = 0;
             const int error = dos_open("C:\\OLD.TXT", 0, handle);
             if (error == 0) dos_close(handle);
             return error;
         }},
        {"attributes",
         [] {
             int attributes = 0;
             return dos_get_attributes("C:\\OLD.TXT", attributes);
         }},
        {"find",
         [] {
             FindRecord record;
             return dos_find_first("C:\\*.*", 0, record);
         }},
        {"change directory", [] { return dos_change_directory("C:\\SUB"); }},
        {"delete", [] { return dos_delete("C:\\NEW.TXT"); }},
    };
    // Letters of the PC set beyond ASCII: their UTF-8 is never part of an escape.
    std::uint8_t mark = 0x80;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string glyph;
        // The change must come too soon after a flush to be shown by itself;
        // a machine slow enough to miss that gets another round.
        bool waiting = false;
        for (int round = 0; round < 20 && !waiting; ++round) {
            ++mark;
            glyph.clear();
            append_utf8(glyph, cp437_to_unicode(mark));
            terminal_->flush();
            take_output();
            put_cell(3, 3, mark, 0x07);
            terminal_->changed();
            // Not in the output yet, so the change is still waiting. before_blocking() is not
            // called by the test: the file operation must do the handing over.
            waiting = take_output().find(glyph) == std::string::npos;
        }
        ASSERT_TRUE(waiting) << "every change was shown at once";
        EXPECT_EQ(c.call(), 0);
        // Handed over by the call; shown by the interval's end with no more asked.
        const std::string shown = output_until(glyph);
        EXPECT_NE(shown.find(glyph), std::string::npos) << visible(shown);
    }
}

TEST_F(TerminalBackendTest, open_fails_with_a_message) {
    // A pipe is a valid descriptor that is not a terminal, which is the first reason for refusal
    // tried here.
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    std::string error;
    EXPECT_EQ(TerminalBackend::open(pipe_ends[0], pipe_ends[1], error), nullptr);
    EXPECT_EQ(error, "standard input and output must be a terminal");
    close(pipe_ends[0]);
    close(pipe_ends[1]);

    {
        ScopedEnv term_env("TERM", "no-such-terminal");
        EXPECT_EQ(TerminalBackend::open(slave_, slave_, error), nullptr);
        EXPECT_EQ(error, "unknown terminal type \"no-such-terminal\"");
    }
    {
        // Unlike the name above, "dumb" is a known type; it is refused for what it lacks.
        ScopedEnv term_env("TERM", "dumb");
        EXPECT_EQ(TerminalBackend::open(slave_, slave_, error), nullptr);
        EXPECT_EQ(error, "terminal type \"dumb\" cannot move the cursor");
    }

    open_terminal();
    EXPECT_EQ(TerminalBackend::open(slave_, slave_, error), nullptr);
    EXPECT_EQ(error, "the terminal is already in use");
}

// Cursor home and erase: what the terminal must have been sent last whenever the program gives it
// back, be it by an end, a crash or a stop.
constexpr const char* CLEAR = "\x1b[H\x1b[2J";

bool ends_with(const std::string& text, const std::string& end) {
    // The size is compared first because the unsigned subtraction would wrap for a text shorter
    // than the end.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(TerminalBackendTest, stuck_program_is_ended_by_a_second_signal) {
    const pid_t child = start_child([&] {
        std::string error;
        auto terminal = TerminalBackend::open(slave_, slave_, error);
        if (!terminal) return 98;
        terminal->flush();
        raise(SIGTERM);  // recorded: nobody acts on it
        // With the first signal still unserved, the second has to restore the terminal and end the
        // process from its handler. If it did not, the body would go on and return 0.
        raise(SIGTERM);
        return 0;
    });
    std::string output;
    const int status = wait_child(child, output);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_TRUE(ends_with(output, CLEAR)) << visible(output);
    EXPECT_NE(output.find("\x1b[?1049l"), std::string::npos) << visible(output);
    expect_modes_as_before();
}

TEST_F(TerminalBackendTest, crash_restores_the_terminal_and_still_crashes) {
    for (const int crash : {SIGSEGV, SIGABRT}) {
        const pid_t child = start_child([&] {
            // The crash is wanted here, so no core file should be left behind for it.
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            std::string error;
            auto terminal = TerminalBackend::open(slave_, slave_, error);
            if (!terminal) return 98;
            terminal->flush();
            raise(crash);
            return 0;
        });
        std::string output;
        const int status = wait_child(child, output);
        ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << crash << ": status " << status;
        // The handler must restore the terminal and then let the signal take its course, so that
        // the parent sees a real crash and not an ordinary exit.
        EXPECT_EQ(WTERMSIG(status), crash);
        EXPECT_TRUE(ends_with(output, CLEAR)) << "signal " << crash << ": " << visible(output);
        expect_modes_as_before();
    }
}

// Where a crash signal's handler runs, as seen from inside it.
std::atomic<int> probed_handler_stack{0};
// Asks for the current alternate stack without changing it; SS_ONSTACK is set while the handler
// runs on that stack. The result is 1 on the alternate stack and 2 on the thread's ordinary one,
// and 0 stays if the handler never ran.
void probe_handler_stack(int) {
    stack_t current{};
    sigaltstack(nullptr, &current);
    probed_handler_stack = (current.ss_flags & SS_ONSTACK) != 0 ? 1 : 2;
}

// The painter's thread id, found by the name it gives itself.
pid_t painter_thread() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    pid_t found = -1;
    while (const dirent* entry = readdir(tasks)) {
        std::FILE* comm =
            std::fopen(("/proc/self/task/" + std::string(entry->d_name) + "/comm").c_str(), "r");
        // A thread can end between the listing and the opening of its file; such an entry is
        // passed over.
        if (comm == nullptr) continue;
        char name[32] = {};
        // The kernel ends the name with a newline, so the newline is part of the comparison.
        if (std::fgets(name, sizeof name, comm) != nullptr && std::string(name) == "dw painter\n")
            found = static_cast<pid_t>(std::atoi(entry->d_name));
        std::fclose(comm);
    }
    closedir(tasks);
    return found;
}

// A crash from an overflowed stack can only be handled on a stack of its own:
// each thread that draws has one, the painter as well as the drawing thread.
TEST_F(TerminalBackendTest, a_crash_on_either_thread_is_handled_on_a_stack_of_its_own) {
    open_terminal();
    const pid_t painter = painter_thread();
    ASSERT_GT(painter, 0) << "no painter thread";
    struct sigaction probe {};
    probe.sa_handler = probe_handler_stack;
    // Without this flag the probe would run on the ordinary stack even in a thread that has an
    // alternate one.
    probe.sa_flags = SA_ONSTACK;
    sigemptyset(&probe.sa_mask);
    struct sigaction crash_handler {};
    // Replaces the handler only and keeps the old one to put back at the end. The alternate stack
    // belongs to each thread and not to the handler, so the probe meets what a real crash would.
    ASSERT_EQ(sigaction(SIGTRAP, &probe, &crash_handler), 0);
    const struct {
        const char* thread;
        pid_t id;
    } threads[] = {{"drawing thread", static_cast<pid_t>(syscall(SYS_gettid))},
                   {"painter", painter}};
    for (const auto& thread : threads) {
        probed_handler_stack = 0;
        // Directed at one thread: a signal sent to the whole process could be handled by either.
        // The painter handles it in its own time, hence the wait of about a second at most.
        syscall(SYS_tgkill, getpid(), thread.id, SIGTRAP);
        for (int wait = 0; wait < 1000 && probed_handler_stack == 0; ++wait)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(probed_handler_stack, 1) << thread.thread << ": 0 unhandled, 2 on its own stack";
    }
    sigaction(SIGTRAP, &crash_handler, nullptr);
}

TEST_F(TerminalBackendTest, stop_restores_the_terminal_and_continue_repaints) {
    const pid_t child = start_child([&] {
        std::string error;
        auto terminal = TerminalBackend::open(slave_, slave_, error);
        if (!terminal) return 98;
        put_cell(0, 0, 'A', 0x70);
        // Nothing is flushed before this, so the wait itself has to show the A.
        terminal->wait_key();
        return terminal->take_key() == BiosKey{'q', 0} ? 0 : 97;
    });
    // Seeing the A tells the parent that the child has opened the terminal and drawn, so the stop
    // comes when there is a screen to give back.
    output_until("A");
    kill(child, SIGTSTP);
    std::string stopping;
    const int stopped = wait_child(child, stopping, WUNTRACED);
    ASSERT_TRUE(WIFSTOPPED(stopped)) << "status " << stopped;
    EXPECT_TRUE(ends_with(stopping, CLEAR)) << visible(stopping);
    expect_modes_as_before();

    kill(child, SIGCONT);
    const std::string resumed = output_until("A");
    EXPECT_NE(resumed.find("\x1b[?1049h"), std::string::npos) << visible(resumed);
    EXPECT_NE(resumed.find('A'), std::string::npos) << "repainted: " << visible(resumed);
    termios raw{};
    ASSERT_EQ(tcgetattr(slave_, &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u) << "program mode again";

    // A key read after the stop shows that input works again too; the child returns 97 if it gets
    // any other key.
    type("q");
    std::string ending;
    const int ended = wait_child(child, ending);
    ASSERT_TRUE(WIFEXITED(ended)) << "status " << ended;
    EXPECT_EQ(WEXITSTATUS(ended), 0);
    expect_modes_as_before();
}

// A frame handed to the painter just before a stop falls due while the program
// is stopped: it must not be drawn on the shell's screen as the program goes
// on, only in the repaint once the program has its screen back.
TEST_F(TerminalBackendTest, a_frame_due_during_a_stop_is_drawn_only_after_the_screen_is_back) {
    const pid_t child = start_child([&] {
        std::string error;
        auto terminal = TerminalBackend::open(slave_, slave_, error);
        if (!terminal) return 98;
        terminal->flush();
        put_cell(2, 2, 'P', 0x70);
        terminal->changed();
        terminal->before_blocking();
        // The child stops itself right after the hand-over, before the frame's time has come.
        raise(SIGTSTP);
        terminal->wait_key();
        return terminal->take_key() == BiosKey{'q', 0} ? 0 : 97;
    });
    std::string stopping;
    const int stopped = wait_child(child, stopping, WUNTRACED);
    ASSERT_TRUE(WIFSTOPPED(stopped)) << "status " << stopped;
    std::this_thread::sleep_for(100ms);  // the frame falls due while stopped

    kill(child, SIGCONT);
    const std::string resumed = output_until("P");
    const std::size_t screen_back = resumed.find("\x1b[?1049h");
    ASSERT_NE(screen_back, std::string::npos) << visible(resumed);
    // The first P of the whole output must also be the first one after the switch to the alternate
    // screen, so none was drawn before it.
    EXPECT_EQ(resumed.find('P'), resumed.find('P', screen_back)) << visible(resumed);

    type("q");
    std::string ending;
    const int ended = wait_child(child, ending);
    ASSERT_TRUE(WIFEXITED(ended)) << "status " << ended;
    EXPECT_EQ(WEXITSTATUS(ended), 0);
}

// A stop that comes while a frame is being written (the terminal is slow to
// take it) must not leave the rest of that frame to be written after the
// program is continued, onto the user's own screen: nothing is written after
// the terminal is given back until the program has its screen again.
TEST_F(TerminalBackendTest, a_frame_cut_by_a_stop_never_finishes_on_the_users_screen) {
    const pid_t child = start_child([&] {
        std::string error;
        auto terminal = TerminalBackend::open(slave_, slave_, error);
        if (!terminal) return 98;
        // Every cell in a look of its own, changed each round: frames far
        // larger than the pseudo-terminal holds.
        for (int round = 0;; ++round) {
            for (int row = 0; row < SCREEN_ROWS; ++row) {
                for (int column = 0; column < SCREEN_COLUMNS; ++column) {
                    // Adding the round shifts every cell, so each one changes with each frame.
                    // Neighbours differ in both letter and attribute, which keeps the writer from
                    // joining them into runs and makes the frames large.
                    const int cell = row * SCREEN_COLUMNS + column + round;
                    put_cell(row, column, static_cast<std::uint8_t>('A' + cell % 26),
                             static_cast<std::uint8_t>(cell % 128));
                }
            }
            terminal->flush();
            if (terminal->key_waiting()) break;
        }
        return terminal->take_key() == BiosKey{'q', 0} ? 0 : 97;
    });
    // The child never goes quiet: read as it comes, until done says so.
    const auto read_until = [&](std::string& shown, auto done) {
        char buffer[4096];
        pollfd reading{master_, POLLIN, 0};
        // The condition is tested before each poll, so no more is read than needed. Up to 1000
        // waits of 10 ms bound it to about 10 s of silence.
        for (int round = 0; round < 1000 && !done(); ++round) {
            if (poll(&reading, 1, 10) <= 0) continue;
            const ssize_t count = read(master_, buffer, sizeof buffer);
            if (count <= 0) break;
            shown.append(buffer, static_cast<std::size_t>(count));
        }
    };
    std::string started;
    read_until(started, [&] { return started.find("\x1b[?1049h") != std::string::npos; });
    // Unread, the terminal fills up and the child waits inside a frame's write.
    std::this_thread::sleep_for(200ms);
    kill(child, SIGTSTP);
    std::string stopping;
    int status = 0;
    // Reading goes on until the stop is seen, because the child may need room in the terminal to
    // get out of the write it is blocked in. The same call fills in the status checked below.
    read_until(stopping, [&] { return waitpid(child, &status, WNOHANG | WUNTRACED) == child; });
    ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
    stopping += take_output();
    EXPECT_TRUE(ends_with(stopping, CLEAR))
        << visible(stopping.substr(stopping.size() - std::min<std::size_t>(stopping.size(), 200)));

    kill(child, SIGCONT);
    std::string resumed;
    read_until(resumed, [&] { return resumed.find("\x1b[?1049h") != std::string::npos; });
    // Position 0: not one byte of the cut frame may come before the switch to the alternate
    // screen.
    EXPECT_EQ(resumed.find("\x1b[?1049h"), 0u)
        << "written before the screen is back: " << visible(resumed.substr(0, 200));
    type("q");
    std::string ending;
    const int ended = wait_child(child, ending);
    ASSERT_TRUE(WIFEXITED(ended)) << "status " << ended;
    EXPECT_EQ(WEXITSTATUS(ended), 0);
    expect_modes_as_before();
}

TEST_F(TerminalBackendTest, keys_typed_while_the_program_leaves_neither_stop_nor_end_it) {
    // Ctrl-Z, Ctrl-\ and Ctrl-C typed without pause while the program gives the
    // terminal back: none may stop it, dump core or change its status.
    constexpr int ROUNDS = 300;
    // A status that no other path of the child returns, so a changed one shows up in the count
    // below.
    constexpr int LEFT = 7;
    const int flags = fcntl(master_, F_GETFL);
    // Nobody reads while the keys are being typed, so a write to a full terminal must fail at once
    // instead of blocking the test.
    ASSERT_EQ(fcntl(master_, F_SETFL, flags | O_NONBLOCK), 0);
    int stopped = 0, killed = 0, other = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        const pid_t child = start_child([&] {
            // The pseudo-terminal is this child's own, so its keys raise signals here.
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
            std::string error;
            auto terminal = TerminalBackend::open(slave_, slave_, error);
            if (!terminal) return 98;
            terminal->wait_key();
            // Held before the terminal is given back: once its old modes are in force, the control
            // characters turn into signals again while the child is still leaving.
            hold_signals_until_exit();
            terminal.reset();
            return LEFT;
        });
        // Read as it comes: no waiting for the terminal to go quiet.
        std::string shown;
        char buffer[4096];
        pollfd reading{master_, POLLIN, 0};
        // The switch to the alternate screen shows that the child has the terminal; a y typed
        // earlier could meet the old modes.
        while (shown.find("\x1b[?1049h") == std::string::npos && poll(&reading, 1, 10000) > 0) {
            const ssize_t count = read(master_, buffer, sizeof buffer);
            if (count <= 0) break;
            shown.append(buffer, static_cast<std::size_t>(count));
        }
        // Ends the child's wait_key(), so that it begins to leave while the control characters
        // pour in.
        type("y");
        int status = 0;
        pid_t done = 0;
        for (int sent = 0; sent < 1000 && done == 0; ++sent) {
            // The result does not matter: once the terminal is full, some of the keys are simply
            // lost.
            [[maybe_unused]] const ssize_t ignored = write(master_, "\x1a\x1c\x03", 3);
            done = waitpid(child, &status, WNOHANG | WUNTRACED);
        }
        // Waits for a child still at it when the typing is over. WUNTRACED matters here: without
        // it a stopped child would hold up the test for good.
        if (done == 0) done = waitpid(child, &status, WUNTRACED);
        if (WIFSTOPPED(status)) {
            ++stopped;
            // A stopped child does not end by itself, so it is killed and reaped before the next
            // round takes the terminal.
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        } else if (WIFSIGNALED(status)) {
            ++killed;
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != LEFT) {
            ++other;
        }
        // Empties what the child wrote; without blocking, the read fails as soon as nothing is
        // left.
        while (read(master_, buffer, sizeof buffer) > 0) {
        }
        // Keys still queued would be read by the next child, and a child that was killed may have
        // left program modes set. Both are cleared because all rounds share one terminal.
        tcflush(master_, TCIOFLUSH);
        tcsetattr(slave_, TCSANOW, &before_);
    }
    fcntl(master_, F_SETFL, flags);
    EXPECT_EQ(stopped, 0) << "left stopped";
    EXPECT_EQ(killed, 0) << "ended by a signal";
    EXPECT_EQ(other, 0) << "another status";
}

}  // namespace
