// The session that ties the terminal's parts together: it takes the terminal
// (terminfo, modes, signals), shows the model through the writer from the
// drawing thread or, for a change left behind, from the painter thread, and
// waits for keys. ncurses never writes to the terminal itself, so every byte
// goes out through the writer, in order, under paint_lock_.

#include "platform/terminal/terminal_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <system_error>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/program_end.h"
#include "platform/base/thread_annotations.h"
#include "platform/base/video_memory.h"
#include "platform/terminal/terminal_input.h"
#include "platform/terminal/terminal_looks.h"
#include "platform/terminal/terminal_signals.h"
#include "platform/terminal/terminal_writer.h"
#include "platform/terminal/terminfo.h"

namespace {

constexpr std::int64_t FLUSH_INTERVAL_MS = 50;
using SteadyClock = std::chrono::steady_clock;
constexpr SteadyClock::duration FLUSH_INTERVAL = std::chrono::milliseconds(FLUSH_INTERVAL_MS);
// How long the painter keeps waking on its own after a paint: a frame handed
// over meanwhile costs no wake-up call. Then it sleeps until called.
constexpr SteadyClock::duration PAINTER_LINGER = std::chrono::milliseconds(250);
constexpr SteadyClock::time_point PAINTER_ASLEEP = SteadyClock::time_point::max();
constexpr int CHANGES_PER_CLOCK_READ = 16;
constexpr int INPUT_ENDED_STATUS = 1;
// Seen in ps and a debugger (at most 15 characters).
constexpr const char* PAINTER_NAME = "dw painter";
constexpr const char* NOT_A_TERMINAL = "standard input and output must be a terminal";

class TerminalSession;
TerminalSession* open_session = nullptr;

class TerminalSession final : public TerminalBackend {
  public:
    TerminalSession(int in_fd, int out_fd)
        : in_fd_(in_fd), out_fd_(out_fd), writer_(out_fd, looks_), input_(in_fd) {}
    ~TerminalSession() override;
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    bool start(std::string& error);

    void changed() override;
    void flush() override;
    void before_blocking() override;
    void safe_point() override;
    bool key_waiting() override;
    int key_settles_in_ms() override { return input_.timeout_ms(monotonic_ms()); }
    BiosKey take_key() override;
    bool take_escape() override;
    void wait_key() override;
    void discard_typed_ahead() override;
    void discard_burst() override;
    void bell() override;
    bool shows_unicode() const override { return looks_.utf8; }

  private:
    void program_mode();

    // Only at a safe point (a key wait) may a recorded signal end the program.
    void handle_events(bool may_end);
    void drain_wake_pipe();
    void handle_resize() REQUIRES(paint_lock_);
    void resume_after_stop() REQUIRES(paint_lock_);

    // The model now.
    void paint() REQUIRES(paint_lock_);
    void paint_now();
    void capture(Frame& frame);
    void paint_frame(const Frame& frame) REQUIRES(paint_lock_);
    // Shows a change the drawing thread left behind when it went on to other
    // work (a long copy, a directory read): at most a flush interval later.
    void painter_loop();
    bool start_painter(std::string& error);
    void stop_painter();

    bool too_small();
    void ring_if(bool beep);
    void settle_keys();
    void drop_input_until_quiet(std::int64_t quiet_ms);
    void drop_keys();

    int in_fd_;
    int out_fd_;
    bool modes_saved_ = false;
    termios in_mode_{};
    termios out_mode_{};
    int wake_read_ = -1;
    int wake_write_ = -1;
    TerminalSignals signals_;
    term* terminfo_ = nullptr;
    TerminalLooks looks_;  // read-only once started
    std::string exit_bytes_;

    bool dirty_ = false;  // the drawing thread's own
    int changes_unclocked_ = 0;
    std::atomic<std::int64_t> last_flush_ms_ = 0;

    // Every byte for the terminal and what is known of it, from either thread.
    Mutex paint_lock_;
    TerminalWriter writer_ GUARDED_BY(paint_lock_);
    std::condition_variable_any painter_wake_;
    std::thread painter_;
    bool painter_stop_ GUARDED_BY(paint_lock_) = false;
    bool frame_pending_ GUARDED_BY(paint_lock_) = false;
    SteadyClock::time_point frame_due_ GUARDED_BY(paint_lock_){};
    SteadyClock::time_point last_paint_ GUARDED_BY(paint_lock_){};
    // When the painter looks again by itself.
    SteadyClock::time_point painter_wakes_at_ GUARDED_BY(paint_lock_) = PAINTER_ASLEEP;
    Frame pending_ GUARDED_BY(paint_lock_);

    TerminalInput input_;  // the drawing thread's own
};

bool TerminalSession::start(std::string& error) {
    if (tcgetattr(in_fd_, &in_mode_) != 0 || tcgetattr(out_fd_, &out_mode_) != 0) {
        error = NOT_A_TERMINAL;
        return false;
    }
    const char* term_name = std::getenv("TERM");
    if (term_name == nullptr || *term_name == '\0') {
        error = "TERM is not set";
        return false;
    }
    int wake[2];
    if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        error = std::string("cannot set up signal handling: ") + std::strerror(errno);
        return false;
    }
    wake_read_ = wake[0];
    wake_write_ = wake[1];

    int terminfo_error = 0;
    if (setupterm(term_name, out_fd_, &terminfo_error) != 0) {
        error = std::string("unknown terminal type \"") + term_name + "\"";
        return false;
    }
    terminfo_ = set_curterm(nullptr);
    set_curterm(terminfo_);

    // Only the character set: numbers, dates and sorting keep the C rules.
    std::setlocale(LC_CTYPE, "");
    if (!looks_.load(term_name, error)) return false;
    exit_bytes_ = looks_.restore_bytes();

    signals_.install(in_fd_, out_fd_, in_mode_, out_mode_, wake_write_, exit_bytes_);
    modes_saved_ = true;
    program_mode();
    input_.start(looks_.utf8);
    last_flush_ms_ = coarse_monotonic_ms() - FLUSH_INTERVAL_MS;

    int rows = 0;
    int columns = 0;
    winsize size{};
    if (ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows = size.ws_row;
        columns = size.ws_col;
    } else {
        rows = std::max(tigetnum("lines"), 0);
        columns = std::max(tigetnum("cols"), 0);
    }
    // The painter is started before anything is shown: a resize seen on the
    // screen then finds the drawing thread back in the program, whose next
    // change or key wait acts on it.
    if (!start_painter(error)) return false;
    const MutexLock lock(paint_lock_);
    last_paint_ = SteadyClock::now() - FLUSH_INTERVAL;
    writer_.take_terminal();
    writer_.resize(rows, columns);
    writer_.write_out();
    return true;
}

bool TerminalSession::start_painter(std::string& error) {
    // Signals from outside are the drawing thread's to handle; a crash in the
    // painter is handled where it happens.
    const sigset_t outside = outside_signals();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &outside, &previous);
    try {
        painter_ = std::thread([this] { painter_loop(); });
    } catch (const std::system_error& failure) {
        error = std::string("cannot start drawing: ") + failure.what();
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return painter_.joinable();
}

void TerminalSession::stop_painter() {
    if (!painter_.joinable()) return;
    {
        const MutexLock lock(paint_lock_);
        painter_stop_ = true;
    }
    painter_wake_.notify_one();
    painter_.join();
}

void TerminalSession::painter_loop() {
    // A crash here, an overflowed stack's too, is handled as on the drawing thread.
    const AlternateSignalStack crash_stack;
    pthread_setname_np(pthread_self(), PAINTER_NAME);
    const MutexLock lock(paint_lock_);
    while (!painter_stop_) {
        const SteadyClock::time_point now = SteadyClock::now();
        if (frame_pending_ && now >= frame_due_) {
            paint_frame(pending_);
            pending_.scrolls.clear();
            frame_pending_ = false;
            continue;
        }
        // Every frame handed over is due a flush interval after the paint
        // before it, so waking then (or a flush interval from now, when no
        // paint is that recent) finds each one in time without a call.
        if (frame_pending_)
            painter_wakes_at_ = frame_due_;
        else if (now < last_paint_ + FLUSH_INTERVAL)
            painter_wakes_at_ = last_paint_ + FLUSH_INTERVAL;
        else if (now < last_paint_ + PAINTER_LINGER)
            painter_wakes_at_ = now + FLUSH_INTERVAL;
        else
            painter_wakes_at_ = PAINTER_ASLEEP;
        // A copy: the wait reads the time after it has let go of the lock.
        if (const SteadyClock::time_point wake = painter_wakes_at_; wake == PAINTER_ASLEEP)
            painter_wake_.wait(paint_lock_);
        else
            painter_wake_.wait_until(paint_lock_, wake);
    }
}

// Raw input as the decoder wants it: no echo, no signals from keys, no CR
// translation, one byte at a time.
void TerminalSession::program_mode() {
    termios mode = in_mode_;
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | IEXTEN | ECHO | ECHONL);
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON | BRKINT | PARMRK | ICRNL | INLCR | IGNCR);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    tcsetattr(in_fd_, TCSANOW, &mode);
}

TerminalSession::~TerminalSession() {
    stop_painter();
    // Keys typed while it leaves must neither stop it nor end it: the signals
    // from outside are held from before the terminal is given back until the
    // handlers are gone, and those that came meanwhile are dropped.
    const sigset_t held = outside_signals();
    sigset_t previous_mask;
    pthread_sigmask(SIG_BLOCK, &held, &previous_mask);
    if (modes_saved_) {
        {
            const MutexLock lock(paint_lock_);
            writer_.leave(exit_bytes_);
        }
        tcsetattr(in_fd_, TCSANOW, &in_mode_);
        tcsetattr(out_fd_, TCSANOW, &out_mode_);
    }
    signals_.remove();
    pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    if (terminfo_ != nullptr) {
        set_curterm(nullptr);
        del_curterm(terminfo_);
    }
    if (wake_read_ >= 0) close(wake_read_);
    if (wake_write_ >= 0) close(wake_write_);
    open_session = nullptr;
}

// --- Events recorded by the signal handlers.

// Called on every change of the model: the atomics alone say whether a signal
// came; the self-pipe only wakes wait_key's poll, which drains it, so a signal
// not ended on here keeps the next key wait awake for it.
void TerminalSession::handle_events(bool may_end) {
    if (may_end) {
        if (const int number = signal_terminate_take(); number > 0)
            end_program(SIGNAL_EXIT_BASE + number);
    }
    if (signal_continue_take()) {
        const MutexLock lock(paint_lock_);
        resume_after_stop();
    }
    if (signal_resize_take()) {
        const MutexLock lock(paint_lock_);
        handle_resize();
    }
}

void TerminalSession::drain_wake_pipe() {
    char drained[64];
    while (read(wake_read_, drained, sizeof drained) > 0) {
    }
}

void TerminalSession::handle_resize() {
    winsize size{};
    int rows = writer_.rows();
    int columns = writer_.columns();
    if (ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows = size.ws_row;
        columns = size.ws_col;
    }
    if (writer_.resize(rows, columns)) paint();
}

void TerminalSession::resume_after_stop() {
    signal_output_taken();
    program_mode();
    writer_.take_terminal_again();
    handle_resize();
}

// --- Showing the model.

void TerminalSession::paint() {
    dirty_ = false;
    capture(pending_);
    paint_frame(pending_);
    pending_.scrolls.clear();
    frame_pending_ = false;
}

void TerminalSession::paint_now() {
    const MutexLock lock(paint_lock_);
    paint();
}

// Adds to a frame not yet painted: its scrolls still lead from what is shown.
void TerminalSession::capture(Frame& frame) {
    const VideoState& state = video();
    std::copy_n(state.memory.begin(), frame.cells.size(), frame.cells.begin());
    std::copy_n(video_plane.begin(), frame.plane.size(), frame.plane.begin());
    frame.cursor_row = state.cursor_row;
    frame.cursor_column = state.cursor_column;
    frame.cursor_on = cursor_visible(state) && state.cursor_row >= 0 &&
                      state.cursor_row < SCREEN_ROWS && state.cursor_column >= 0 &&
                      state.cursor_column < SCREEN_COLUMNS;
    frame.bright = state.bright_backgrounds;
    // Taken even when unused: a later paint must not apply them to other cells.
    const std::span<const ScrollHint> scrolls = video_take_scrolls();
    frame.scrolls.insert(frame.scrolls.end(), scrolls.begin(), scrolls.end());
}

void TerminalSession::paint_frame(const Frame& frame) {
    last_flush_ms_ = coarse_monotonic_ms();
    last_paint_ = SteadyClock::now();
    writer_.paint_frame(frame);
}

// --- Keys.

bool TerminalSession::too_small() {
    const MutexLock lock(paint_lock_);
    return writer_.too_small();
}

void TerminalSession::ring_if(bool beep) {
    if (beep) bell();
}

void TerminalSession::settle_keys() {
    ring_if(input_.settle(too_small()));
}

// Drops what comes until nothing has for quiet_ms and no sequence is cut off:
// the rest of a sequence must not arrive later as keys of its own. Signals
// and resizes are served meanwhile, as in a key wait.
void TerminalSession::drop_input_until_quiet(std::int64_t quiet_ms) {
    std::int64_t quiet_from = monotonic_ms();
    for (;;) {
        const std::int64_t now = monotonic_ms();
        input_.expire(now);
        drop_keys();
        const std::int64_t left =
            std::max<std::int64_t>(quiet_from + quiet_ms - now, input_.timeout_ms(now));
        if (left <= 0) return;
        pollfd sources[2] = {{in_fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
        const int ready = poll(sources, 2, static_cast<int>(left));
        if (ready < 0 && errno != EINTR && errno != EAGAIN) input_.ended();
        if (ready > 0 && sources[1].revents != 0) drain_wake_pipe();
        handle_events(true);
        if (ready > 0 && sources[0].revents != 0) {
            input_.take(sources[0].revents);
            quiet_from = monotonic_ms();
        }
    }
}

// Keys dropped earn no beep; a terminal too small still hears its ways out.
void TerminalSession::drop_keys() {
    ring_if(input_.drop(too_small()));
}

// --- The Backend operations.

void TerminalSession::changed() {
    handle_events(false);
    // Cells come in runs (a text, a row): while a change already waits, the
    // clock is read once every few cells, not for each.
    if (dirty_ && ++changes_unclocked_ < CHANGES_PER_CLOCK_READ) return;
    changes_unclocked_ = 0;
    dirty_ = true;
    if (coarse_monotonic_ms() - last_flush_ms_ >= FLUSH_INTERVAL_MS) paint_now();
}

void TerminalSession::flush() {
    handle_events(false);
    paint_now();
}

// What the model shows now is handed to the painter, due a flush interval
// after the last paint: a run of quick file calls costs no paint each.
void TerminalSession::before_blocking() {
    if (!dirty_) return;
    const std::int64_t since = coarse_monotonic_ms() - last_flush_ms_;
    if (since >= FLUSH_INTERVAL_MS) {
        paint_now();
        return;
    }
    bool call_painter = false;
    {
        const MutexLock lock(paint_lock_);
        capture(pending_);
        dirty_ = false;
        // A painter already waiting for a due frame paints this one as well.
        if (!frame_pending_) {
            frame_pending_ = true;
            frame_due_ = last_paint_ + FLUSH_INTERVAL;
            call_painter = frame_due_ < painter_wakes_at_;
        }
    }
    if (call_painter) painter_wake_.notify_one();
}

void TerminalSession::safe_point() {
    handle_events(true);
}

bool TerminalSession::key_waiting() {
    handle_events(true);
    if (dirty_ && coarse_monotonic_ms() - last_flush_ms_ >= FLUSH_INTERVAL_MS) paint_now();
    if (input_.empty() && !input_.closed()) {
        input_.take_waiting_at_most_once_a_tick();
        settle_keys();
    }
    return !input_.empty();
}

BiosKey TerminalSession::take_key() {
    return input_.take_key();
}

// Reads on whatever waits already: an ESC typed behind other keys is heard.
bool TerminalSession::take_escape() {
    handle_events(true);
    if (dirty_ && coarse_monotonic_ms() - last_flush_ms_ >= FLUSH_INTERVAL_MS) paint_now();
    if (!input_.closed()) {
        input_.take_waiting_at_most_once_a_tick();
        settle_keys();
    }
    return input_.take_escape();
}

void TerminalSession::wait_key() {
    handle_events(true);
    paint_now();
    while (input_.empty()) {
        if (input_.closed()) end_program(INPUT_ENDED_STATUS);
        // Infinite unless a lone ESC or a cut-off sequence waits to be settled.
        const int timeout = input_.timeout_ms(monotonic_ms());
        pollfd sources[2] = {{in_fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
        const int ready = poll(sources, 2, timeout);
        if (ready < 0 && errno != EINTR && errno != EAGAIN) input_.ended();
        if (ready > 0 && sources[1].revents != 0) drain_wake_pipe();
        handle_events(true);
        if (ready > 0 && sources[0].revents != 0) input_.take(sources[0].revents);
        settle_keys();
    }
}

// The drop comes just before the paint that shows the question, not after
// it: an answer typed the moment the question is seen is never lost.
void TerminalSession::discard_typed_ahead() {
    handle_events(true);
    input_.take_waiting();
    drop_input_until_quiet(0);
    paint_now();
}

void TerminalSession::discard_burst() {
    handle_events(true);
    paint_now();
    input_.take_waiting();
    drop_input_until_quiet(BURST_QUIET_MS);
}

void TerminalSession::bell() {
    const MutexLock lock(paint_lock_);
    writer_.bell();
}

}  // namespace

std::unique_ptr<TerminalBackend> TerminalBackend::open(int in_fd, int out_fd, std::string& error) {
    if (isatty(in_fd) == 0 || isatty(out_fd) == 0) {
        error = NOT_A_TERMINAL;
        return nullptr;
    }
    if (open_session != nullptr) {
        error = "the terminal is already in use";
        return nullptr;
    }
    auto session = std::make_unique<TerminalSession>(in_fd, out_fd);
    open_session = session.get();
    // A session that fails half-way undoes what it did as it is destroyed.
    if (!session->start(error)) return nullptr;
    return session;
}
