// Signals: ending ones act at the next safe point (a second at once), a crash
// restores the terminal on a stack of its own and still crashes, a stop gives
// the terminal back and a continue takes it again, and keys typed while the
// program leaves do nothing.

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/terminal/terminal_signals.h"
#include "terminal_backend_fixture.h"

namespace {

using namespace std::chrono_literals;

// Where a crash signal's handler runs, as seen from inside it.
std::atomic<int> probed_handler_stack{0};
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
        if (comm == nullptr) continue;
        char name[32] = {};
        if (std::fgets(name, sizeof name, comm) != nullptr && std::string(name) == "dw painter\n")
            found = static_cast<pid_t>(std::atoi(entry->d_name));
        std::fclose(comm);
    }
    closedir(tasks);
    return found;
}

TEST_F(TerminalBackendTest, a_signal_during_a_burst_ends_the_program) {
    open_terminal();
    std::atomic<bool> stop{false};
    // A burst that does not end by itself (for 5 s at most).
    std::thread typist([this, &stop] {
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
    EXPECT_EQ(status, 128 + SIGTERM) << "the wait serves the signal as a key wait does";
}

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
    terminal_.reset();
    take_output();

    open_terminal();
    std::thread sender([] {
        std::this_thread::sleep_for(50ms);
        kill(getpid(), SIGHUP);
    });
    const std::optional<int> status = program_end_of([&] { terminal_->wait_key(); });
    sender.join();
    EXPECT_EQ(status, 128 + SIGHUP) << "wait_key wakes for it";
}

TEST_F(TerminalBackendTest, stuck_program_is_ended_by_a_second_signal) {
    const pid_t child = start_child([&] {
        std::string error;
        auto terminal = TerminalBackend::open(slave_, slave_, error);
        if (!terminal) return 98;
        terminal->flush();
        raise(SIGTERM);  // recorded: nobody acts on it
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
        EXPECT_EQ(WTERMSIG(status), crash);
        EXPECT_TRUE(ends_with(output, CLEAR)) << "signal " << crash << ": " << visible(output);
        expect_modes_as_before();
    }
}

// A crash from an overflowed stack can only be handled on a stack of its own:
// each thread that draws has one, the painter as well as the drawing thread.
TEST_F(TerminalBackendTest, a_crash_on_either_thread_is_handled_on_a_stack_of_its_own) {
    open_terminal();
    const pid_t painter = painter_thread();
    ASSERT_GT(painter, 0) << "no painter thread";
    struct sigaction probe {};
    probe.sa_handler = probe_handler_stack;
    probe.sa_flags = SA_ONSTACK;
    sigemptyset(&probe.sa_mask);
    struct sigaction crash_handler {};
    ASSERT_EQ(sigaction(SIGTRAP, &probe, &crash_handler), 0);
    const struct {
        const char* thread;
        pid_t id;
    } threads[] = {{"drawing thread", static_cast<pid_t>(syscall(SYS_gettid))},
                   {"painter", painter}};
    for (const auto& thread : threads) {
        probed_handler_stack = 0;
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
        terminal->wait_key();
        return terminal->take_key() == BiosKey{'q', 0} ? 0 : 97;
    });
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

    ASSERT_NO_FATAL_FAILURE(end_child_with_q(child));
    expect_modes_as_before();
}

// What ran while the program was stopped may have chosen other character
// sets: the resume enables the line-drawing set again before it selects it.
TEST_F(TerminalBackendTest, a_resume_enables_the_line_drawing_set_before_it_is_used) {
    const pid_t child = start_child([&] {
        setenv("TERM", "screen", 1);
        setenv("LC_ALL", "C", 1);
        std::string error;
        auto terminal = TerminalBackend::open(slave_, slave_, error);
        if (!terminal) return 98;
        put_cell(0, 0, 0xC9, 0x07);  // a double frame's corner
        terminal->wait_key();
        return terminal->take_key() == BiosKey{'q', 0} ? 0 : 97;
    });
    constexpr const char* ENABLE = "\x1b(B\x1b)0";  // screen's enacs
    constexpr char SELECT = '\x0e';                 // its smacs
    output_until(std::string(1, SELECT));
    kill(child, SIGTSTP);
    std::string stopping;
    ASSERT_TRUE(WIFSTOPPED(wait_child(child, stopping, WUNTRACED)));
    kill(child, SIGCONT);
    const std::string resumed = output_until(std::string(1, SELECT));
    ASSERT_NE(resumed.find(SELECT), std::string::npos) << visible(resumed);
    EXPECT_LT(resumed.find(ENABLE), resumed.find(SELECT)) << visible(resumed);
    ASSERT_NO_FATAL_FAILURE(end_child_with_q(child));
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
    EXPECT_EQ(resumed.find('P'), resumed.find('P', screen_back)) << visible(resumed);

    ASSERT_NO_FATAL_FAILURE(end_child_with_q(child));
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
    read_until(stopping, [&] { return waitpid(child, &status, WNOHANG | WUNTRACED) == child; });
    ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
    stopping += take_output();
    EXPECT_TRUE(ends_with(stopping, CLEAR))
        << visible(stopping.substr(stopping.size() - std::min<std::size_t>(stopping.size(), 200)));

    kill(child, SIGCONT);
    std::string resumed;
    read_until(resumed, [&] { return resumed.find("\x1b[?1049h") != std::string::npos; });
    EXPECT_EQ(resumed.find("\x1b[?1049h"), 0u)
        << "written before the screen is back: " << visible(resumed.substr(0, 200));
    ASSERT_NO_FATAL_FAILURE(end_child_with_q(child));
    expect_modes_as_before();
}

TEST_F(TerminalBackendTest, keys_typed_while_the_program_leaves_neither_stop_nor_end_it) {
    // Ctrl-Z, Ctrl-\ and Ctrl-C typed without pause while the program gives the
    // terminal back: none may stop it, dump core or change its status.
    constexpr int ROUNDS = 300;
    constexpr int LEFT = 7;
    const int flags = fcntl(master_, F_GETFL);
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
            hold_signals_until_exit();
            terminal.reset();
            return LEFT;
        });
        // Read as it comes: no waiting for the terminal to go quiet.
        std::string shown;
        char buffer[4096];
        pollfd reading{master_, POLLIN, 0};
        while (shown.find("\x1b[?1049h") == std::string::npos && poll(&reading, 1, 10000) > 0) {
            const ssize_t count = read(master_, buffer, sizeof buffer);
            if (count <= 0) break;
            shown.append(buffer, static_cast<std::size_t>(count));
        }
        type("y");
        int status = 0;
        pid_t done = 0;
        for (int sent = 0; sent < 1000 && done == 0; ++sent) {
            [[maybe_unused]] const ssize_t ignored = write(master_, "\x1a\x1c\x03", 3);
            done = waitpid(child, &status, WNOHANG | WUNTRACED);
        }
        if (done == 0) done = waitpid(child, &status, WUNTRACED);
        if (WIFSTOPPED(status)) {
            ++stopped;
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        } else if (WIFSIGNALED(status)) {
            ++killed;
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != LEFT) {
            ++other;
        }
        while (read(master_, buffer, sizeof buffer) > 0) {
        }
        tcflush(master_, TCIOFLUSH);
        tcsetattr(slave_, TCSANOW, &before_);
    }
    fcntl(master_, F_SETFL, flags);
    EXPECT_EQ(stopped, 0) << "left stopped";
    EXPECT_EQ(killed, 0) << "ended by a signal";
    EXPECT_EQ(other, 0) << "another status";
}

}  // namespace
