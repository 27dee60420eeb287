// Typed bytes as keys: decoded, dropped when typed ahead or in a burst, only
// the ways out heard by a terminal too small, and the end of input.

#include <chrono>
#include <thread>

#include "terminal_backend_fixture.h"

namespace {

using namespace std::chrono_literals;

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
    ScopedEnv delay("ESCDELAY", "20");
    open_terminal();
    type("\x1b");
    terminal_->wait_key();
    EXPECT_EQ(terminal_->take_key(), (BiosKey{0x1B, 1}));
}

// A run polling between chunks of a copy learns when a lone ESC read by a
// poll will be the key, and looks again then rather than a whole interval on.
TEST_F(TerminalBackendTest, a_lone_escape_says_when_it_settles) {
    ScopedEnv delay("ESCDELAY", "200");
    open_terminal();
    EXPECT_EQ(terminal_->key_settles_in_ms(), -1) << "nothing typed";
    type("\x1b");
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(terminal_->key_waiting()) << "not yet known to be ESC";
    const int settles = terminal_->key_settles_in_ms();
    EXPECT_GT(settles, 0);
    EXPECT_LE(settles, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(settles + 5));
    EXPECT_EQ(terminal_->key_settles_in_ms(), 0);
    ASSERT_TRUE(terminal_->key_waiting());
    EXPECT_EQ(terminal_->take_key(), (BiosKey{0x1B, 1}));
    EXPECT_EQ(terminal_->key_settles_in_ms(), -1);
}

// A long copy looks for ESC among the keys typed during it: an ESC behind
// other keys is taken, the others stay in order; a lone ESC only once its
// wait is over, so a sequence typed then is still its key.
TEST_F(TerminalBackendTest, an_escape_is_taken_from_among_the_keys_typed_the_rest_kept) {
    ScopedEnv delay("ESCDELAY", "200");
    open_terminal();
    EXPECT_FALSE(terminal_->take_escape()) << "nothing typed";
    type("n\x1b[Ay");
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(terminal_->take_escape()) << "Up is no ESC";
    type("\x1b");
    std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(terminal_->take_escape()) << "not yet known to be ESC";
    std::this_thread::sleep_for(250ms);
    EXPECT_TRUE(terminal_->take_escape());
    EXPECT_FALSE(terminal_->take_escape()) << "taken once";
    type("m");
    std::this_thread::sleep_for(20ms);
    const BiosKey expected[] = {{'n', 0}, {0, 72}, {'y', 0}, {'m', 0}};
    for (const BiosKey& key : expected) {
        ASSERT_TRUE(terminal_->key_waiting());
        EXPECT_EQ(terminal_->take_key(), key);
    }
    EXPECT_FALSE(terminal_->key_waiting());
}

TEST_F(TerminalBackendTest, keys_typed_ahead_are_dropped_decoded_or_not) {
    open_terminal();
    type("ab\x1b[A");
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(terminal_->key_waiting());
    type("cd\x1b[");  // a sequence cut off: it must not swallow the next key
    std::this_thread::sleep_for(20ms);
    terminal_->discard_typed_ahead();
    EXPECT_FALSE(terminal_->key_waiting());
    type("y");
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(terminal_->key_waiting());
    EXPECT_EQ(terminal_->take_key(), (BiosKey{'y', 0}));
    EXPECT_FALSE(terminal_->key_waiting());
}

TEST_F(TerminalBackendTest, the_rest_of_a_sequence_cut_by_the_drop_is_dropped_with_it) {
    ScopedEnv delay("ESCDELAY", "1000");
    open_terminal();
    type("x\x1b");
    std::this_thread::sleep_for(20ms);
    std::thread typist([this] {
        std::this_thread::sleep_for(20ms);
        [[maybe_unused]] const ssize_t written = write(master_, "[A", 2);
    });
    terminal_->discard_typed_ahead();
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
    EXPECT_FALSE(terminal_->key_waiting());
    EXPECT_EQ(visible(take_output()), "\\x07") << "a refused key rings the bell";

    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
    raise(SIGWINCH);  // this process has no controlling terminal to send it
    terminal_->flush();
    const std::string repaint = take_output();
    EXPECT_NE(repaint.find("\x1b[H\x1b[2J"), std::string::npos) << visible(repaint);
    EXPECT_NE(repaint.find('A'), std::string::npos) << visible(repaint);
}

TEST_F(TerminalBackendTest, hangup_ends_the_program_with_status_1) {
    for (const bool blocking : {false, true}) {
        open_terminal();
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
        close_pty();
        open_pty(30, 100);
    }
}

}  // namespace
