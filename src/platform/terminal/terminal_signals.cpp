#include "platform/terminal/terminal_signals.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>

#include "platform/base/signal_cleanup.h"

namespace {

// --- What the handlers touch: prepared before they run, and used there with
// --- async-signal-safe calls only.

struct SignalRestore {
    int in_fd = -1;
    int out_fd = -1;
    termios in_mode{};
    termios out_mode{};
    int wake_fd = -1;  // write end of the self-pipe
    std::array<char, 512> bytes{};
};
SignalRestore signal_restore;
std::atomic<std::size_t> signal_restore_length{0};  // set after the bytes are in place

// 0, the terminating signal waiting to be acted on, or -1 once it was.
std::atomic<int> terminate_signal{0};
std::atomic<bool> resize_seen{false};
std::atomic<bool> continue_seen{false};

// Who has the terminal's output. A stop that finds a frame being written
// asks for itself and the writer stops the process once the frame is out;
// GIVEN_BACK means a handler restored the terminal: the painter must not draw
// over what it restored.
constexpr int OUTPUT_FREE = 0;
constexpr int OUTPUT_WRITING = 1;
constexpr int OUTPUT_STOP_ASKED = 2;
constexpr int OUTPUT_GIVEN_BACK = 4;
std::atomic<int> output_state{OUTPUT_FREE};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<std::size_t>::is_always_lock_free);

constexpr std::size_t ALTERNATE_STACK_BYTES = 64 * 1024;

void write_all(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = write(fd, data, length);
        if (written > 0) {
            data += written;
            length -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

void restore_terminal_from_signal() {
    output_state = OUTPUT_GIVEN_BACK;
    write_all(signal_restore.out_fd, signal_restore.bytes.data(), signal_restore_length.load());
    if (signal_restore.in_fd >= 0)
        tcsetattr(signal_restore.in_fd, TCSANOW, &signal_restore.in_mode);
    if (signal_restore.out_fd >= 0) {
        tcsetattr(signal_restore.out_fd, TCSANOW, &signal_restore.out_mode);
    }
}

// The terminal given back and the process stopped; SIGCONT's handler asks for
// program mode again.
void stop_here() {
    const int saved_errno = errno;
    restore_terminal_from_signal();
    raise(SIGSTOP);
    errno = saved_errno;
}

void wake_main_loop() {
    const int saved_errno = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = write(signal_restore.wake_fd, &byte, 1);
    errno = saved_errno;
}

void on_terminate_signal(int number) {
    int expected = 0;
    if (!terminate_signal.compare_exchange_strong(expected, number)) {
        // A second one before the program ended: it is stuck, so end it here.
        signal_cleanup_run();
        restore_terminal_from_signal();
        _exit(SIGNAL_EXIT_BASE + number);
    }
    wake_main_loop();
}

void on_resize_signal(int) {
    resize_seen = true;
    wake_main_loop();
}

void on_continue_signal(int) {
    continue_seen = true;
    wake_main_loop();
}

// A frame being written, on this thread or the other, is finished first: its
// writer stops the process in signal_output_end.
void on_stop_signal(int) {
    int seen = output_state.load();
    for (;;) {
        if ((seen & OUTPUT_WRITING) != 0) {
            if (output_state.compare_exchange_weak(seen, seen | OUTPUT_STOP_ASKED)) return;
        } else if (output_state.compare_exchange_weak(seen, OUTPUT_GIVEN_BACK)) {
            stop_here();
            return;
        }
    }
}

void on_crash_signal(int number) {
    signal_cleanup_run();
    restore_terminal_from_signal();
    // The default action is back (SA_RESETHAND): the signal ends us as it would have.
    raise(number);
}

constexpr int RECORD_FLAGS = SA_RESTART;
constexpr int CRASH_FLAGS = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;

// Every signal whose default action ends or stops the process: the crash ones
// restore the terminal and end us as they would have; the rest end the
// program at its next safe point. SIGXFSZ is ignored, so that a write past the
// file-size limit fails as a write error and the run goes on.
std::vector<SignalRole> signal_roles() {
    std::vector<SignalRole> roles = {
        {SIGTERM, on_terminate_signal, RECORD_FLAGS},
        {SIGHUP, on_terminate_signal, RECORD_FLAGS},
        {SIGINT, on_terminate_signal, RECORD_FLAGS},
        {SIGUSR1, on_terminate_signal, RECORD_FLAGS},
        {SIGUSR2, on_terminate_signal, RECORD_FLAGS},
        {SIGALRM, on_terminate_signal, RECORD_FLAGS},
        {SIGVTALRM, on_terminate_signal, RECORD_FLAGS},
        {SIGPROF, on_terminate_signal, RECORD_FLAGS},
        {SIGPIPE, on_terminate_signal, RECORD_FLAGS},
        {SIGIO, on_terminate_signal, RECORD_FLAGS},
        {SIGQUIT, on_terminate_signal, RECORD_FLAGS},
        {SIGXCPU, on_terminate_signal, RECORD_FLAGS},
#ifdef SIGPWR
        {SIGPWR, on_terminate_signal, RECORD_FLAGS},
#endif
#ifdef SIGSTKFLT
        {SIGSTKFLT, on_terminate_signal, RECORD_FLAGS},
#endif
        {SIGWINCH, on_resize_signal, RECORD_FLAGS},
        {SIGTSTP, on_stop_signal, RECORD_FLAGS},
        {SIGCONT, on_continue_signal, RECORD_FLAGS},
        {SIGSEGV, on_crash_signal, CRASH_FLAGS},
        {SIGBUS, on_crash_signal, CRASH_FLAGS},
        {SIGFPE, on_crash_signal, CRASH_FLAGS},
        {SIGILL, on_crash_signal, CRASH_FLAGS},
        {SIGABRT, on_crash_signal, CRASH_FLAGS},
        {SIGSYS, on_crash_signal, CRASH_FLAGS},
        {SIGTRAP, on_crash_signal, CRASH_FLAGS},
        {SIGXFSZ, SIG_IGN, 0},
    };
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number)
        roles.push_back({number, on_terminate_signal, RECORD_FLAGS});
    return roles;
}

bool is_outside_role(const SignalRole& role) {
    return role.handler != on_crash_signal && role.handler != SIG_IGN;
}

}  // namespace

sigset_t outside_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const SignalRole& role : signal_roles()) {
        if (is_outside_role(role)) sigaddset(&set, role.number);
    }
    return set;
}

AlternateSignalStack::AlternateSignalStack() : memory_(ALTERNATE_STACK_BYTES) {
    stack_t stack{};
    stack.ss_sp = memory_.data();
    stack.ss_size = memory_.size();
    sigaltstack(&stack, &previous_);
}

AlternateSignalStack::~AlternateSignalStack() {
    sigaltstack(&previous_, nullptr);
}

void TerminalSignals::install(int in_fd, int out_fd, const termios& in_mode,
                              const termios& out_mode, int wake_fd,
                              std::string_view restore_bytes) {
    signal_restore.in_fd = in_fd;
    signal_restore.out_fd = out_fd;
    signal_restore.in_mode = in_mode;
    signal_restore.out_mode = out_mode;
    signal_restore.wake_fd = wake_fd;
    const std::size_t length = std::min(restore_bytes.size(), signal_restore.bytes.size());
    std::copy_n(restore_bytes.begin(), length, signal_restore.bytes.begin());
    signal_restore_length = length;
    terminate_signal = 0;
    resize_seen = false;
    continue_seen = false;
    output_state = OUTPUT_FREE;

    stack_ = std::make_unique<AlternateSignalStack>();
    roles_ = signal_roles();
    previous_actions_.assign(roles_.size(), {});
    for (std::size_t i = 0; i < roles_.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = roles_[i].handler;
        sigfillset(&action.sa_mask);
        action.sa_flags = roles_[i].flags;
        sigaction(roles_[i].number, &action, &previous_actions_[i]);
    }
    installed_ = true;
}

void TerminalSignals::remove() {
    if (!installed_) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < roles_.size(); ++i) {
        // Ignoring a held signal drops it, so none is acted on after we are gone.
        if (is_outside_role(roles_[i])) sigaction(roles_[i].number, &ignore, nullptr);
        sigaction(roles_[i].number, &previous_actions_[i], nullptr);
    }
    stack_.reset();
    installed_ = false;
    signal_restore_length = 0;
    signal_restore.in_fd = -1;
    signal_restore.out_fd = -1;
    signal_restore.wake_fd = -1;
    terminate_signal = 0;
    resize_seen = false;
    continue_seen = false;
}

int signal_terminate_take() {
    int number = terminate_signal.load();
    return number > 0 && terminate_signal.compare_exchange_strong(number, -1) ? number : 0;
}

// A plain load first: the exchange is a locked write, paid on every cell.
bool signal_continue_take() {
    return continue_seen.load(std::memory_order_relaxed) && continue_seen.exchange(false);
}

bool signal_resize_take() {
    return resize_seen.load(std::memory_order_relaxed) && resize_seen.exchange(false);
}

bool signal_output_begin() {
    int free = OUTPUT_FREE;
    return output_state.compare_exchange_strong(free, OUTPUT_WRITING);
}

bool signal_output_given_back() {
    return output_state.load(std::memory_order_relaxed) == OUTPUT_GIVEN_BACK;
}

void signal_output_end() {
    int seen = OUTPUT_WRITING;
    if (output_state.compare_exchange_strong(seen, OUTPUT_FREE)) return;
    if (seen == (OUTPUT_WRITING | OUTPUT_STOP_ASKED)) stop_here();
    // Otherwise a crash handler has given the terminal back: it stays so.
}

void signal_output_taken() {
    output_state = OUTPUT_FREE;
}

void hold_signals_until_exit() {
    const sigset_t held = outside_signals();
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
}
