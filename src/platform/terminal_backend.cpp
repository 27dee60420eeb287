#include "platform/terminal_backend.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "platform/program_end.h"
#include "platform/signal_cleanup.h"
#include "platform/terminal_colours.h"
#include "platform/terminfo.h"
#include "platform/video_memory.h"

// ncurses never writes to the terminal itself, so every byte goes out through
// write_out, in order.

namespace {

constexpr std::int64_t FLUSH_INTERVAL_MS = 50;
constexpr int CHANGES_PER_CLOCK_READ = 16;
constexpr int SIGNAL_EXIT_BASE = 128;
constexpr int INPUT_ENDED_STATUS = 1;
constexpr const char* NOT_A_TERMINAL = "standard input and output must be a terminal";
constexpr const char* SIZE_NOTICE = "DISKWRANGLER needs %d x %d, has %d x %d. Ctrl-C quits.";
constexpr int UNKNOWN = -1;
// Rough byte costs, to choose between a scroll and the plain diff: a region
// scroll (set the region, move, scroll, set it back), a cursor move, a cell.
constexpr int SCROLL_COST = 26;
constexpr int MOVE_COST = 6;
constexpr int WIDEST_REWRITTEN_GAP = 3;

// What the diff would send to bring those rows of shown to the model.
int diff_cost(const std::uint8_t* cells, const std::array<int, PAGE_CELLS>& shown, int top,
              int bottom) {
    int cost = 0;
    for (int row = top; row <= bottom; ++row) {
        int last_changed = -SCREEN_COLUMNS;
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            const int cell = row * SCREEN_COLUMNS + column;
            if (shown[cell] == (cells[cell * 2] | cells[cell * 2 + 1] << 8)) continue;
            const int gap = column - last_changed - 1;
            cost += gap > WIDEST_REWRITTEN_GAP ? MOVE_COST + 1 : gap + 1;
            last_changed = column;
        }
    }
    return cost;
}

// --- What the signal handlers touch: prepared before they run, and used there
// --- with async-signal-safe calls only.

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
// Set once a handler has given the terminal back: the painter must not draw
// over what it restored.
std::atomic<bool> output_held{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<std::size_t>::is_always_lock_free);

// A crash may come from an overflowed stack: its handler runs on this one.
std::array<char, 64 * 1024> crash_stack;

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
    output_held = true;
    write_all(signal_restore.out_fd, signal_restore.bytes.data(), signal_restore_length.load());
    if (signal_restore.in_fd >= 0)
        tcsetattr(signal_restore.in_fd, TCSANOW, &signal_restore.in_mode);
    if (signal_restore.out_fd >= 0) {
        tcsetattr(signal_restore.out_fd, TCSANOW, &signal_restore.out_mode);
    }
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

void on_stop_signal(int) {
    const int saved_errno = errno;
    restore_terminal_from_signal();
    raise(SIGSTOP);
    errno = saved_errno;  // SIGCONT's handler asks for program mode again
}

void on_crash_signal(int number) {
    signal_cleanup_run();
    restore_terminal_from_signal();
    // The default action is back (SA_RESETHAND): the signal ends us as it would have.
    raise(number);
}

struct SignalRole {
    int number;
    void (*handler)(int);
    int flags;
};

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

// The signals that come from outside, held while the program leaves.
bool is_outside_role(const SignalRole& role) {
    return role.handler != on_crash_signal && role.handler != SIG_IGN;
}

sigset_t outside_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const SignalRole& role : signal_roles()) {
        if (is_outside_role(role)) sigaddset(&set, role.number);
    }
    return set;
}

// --- Terminal output: terminfo strings collected into one buffer and written
// --- at once.

// tputs hands out bytes one by one through a plain function.
std::string* output_sink = nullptr;

int collect_byte(int byte) {
    output_sink->push_back(static_cast<char>(byte));
    return byte;
}

// Null when the terminal lacks it.
const char* capability(const char* name) {
    char* value = tigetstr(name);
    return value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

void put_capability(std::string& out, const char* string) {
    if (string == nullptr) return;
    output_sink = &out;
    tputs(string, 1, collect_byte);
}

// Two SGR sequences as one, where both are plain ESC [ parameters m: a terminal
// takes the parameters of one in order, as if sent one by one.
bool plain_sgr(std::string_view sequence) {
    if (sequence.size() < 4 || sequence.substr(0, 2) != "\x1b[" || sequence.back() != 'm')
        return false;
    return sequence.substr(2, sequence.size() - 3).find_first_not_of("0123456789;") ==
           std::string_view::npos;
}

// Either may be null: a terminal without it.
void put_merged_sgr(std::string& out, const std::string& first, const char* second) {
    if (second != nullptr && plain_sgr(first) && plain_sgr(second)) {
        const std::string merged = first.substr(0, first.size() - 1) + ";" + (second + 2);
        put_capability(out, merged.c_str());
        return;
    }
    put_capability(out, first.c_str());
    put_capability(out, second);
}

bool utf8_codeset(const char* codeset) {
    return codeset != nullptr &&
           (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

char printable_fallback(std::uint8_t character) {
    const char fallback = cp437_ascii_fallback(character);
    return fallback >= 0x20 && fallback < 0x7F ? fallback : ' ';
}

// setf/setb number colours blue-first, as the PC does; curses numbers red-first.
int pc_order_colour(int curses_number) {
    return (curses_number & 8) | (curses_number & 1) << 2 | (curses_number & 2) |
           (curses_number & 4) >> 2;
}

// Page 0 and the cursor as they were at one moment, with the scrolls that led
// there: what a paint shows, whichever thread makes it.
struct Frame {
    std::array<std::uint8_t, PAGE_CELLS * 2> cells{};
    int cursor_row = 0;
    int cursor_column = 0;
    bool cursor_on = false;
    bool bright = false;
    std::vector<ScrollHint> scrolls;
};

class TerminalSession;
TerminalSession* open_session = nullptr;

class TerminalSession final : public TerminalBackend {
  public:
    TerminalSession(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {
        shown_.fill(UNKNOWN);
    }
    ~TerminalSession() override;
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    bool start(std::string& error);

    void changed() override;
    void flush() override;
    void before_blocking() override;
    void safe_point() override;
    bool key_waiting() override;
    BiosKey take_key() override;
    void wait_key() override;
    void discard_typed_ahead() override;
    void discard_burst() override;
    void bell() override;

  private:
    struct Glyph {
        std::array<char, 4> bytes{};
        std::uint8_t length = 0;
        bool acs = false;  // a byte of the terminal's line-drawing set
    };

    void install_signals();
    void remove_signals();
    void program_mode();
    void prepare_colours();
    void prepare_glyphs();
    void prepare_restore_bytes();

    // Only at a safe point (a key wait) may a recorded signal end the program.
    void handle_events(bool may_end);
    void drain_wake_pipe();
    void handle_resize();
    void resume_after_stop();

    // The model now. Pre: paint_lock_ is held.
    void paint();
    void paint_now();
    void capture(Frame& frame);
    void paint_frame(const Frame& frame);
    // Shows a change the drawing thread left behind when it went on to other
    // work (a long copy, a directory read): at most a flush interval later.
    void painter_loop();
    bool start_painter(std::string& error);
    void stop_painter();
    void start_repaint();
    void scroll_if_cheaper(const ScrollHint& hint, bool corner_scrolls);
    int blank_fill(int top, int bottom) const;
    bool rewrite_gap(int row, int column);
    bool erase_blanks(int row, int column, std::uint8_t attribute);
    void draw_corner(const std::uint8_t* cells);
    void show_size_notice();
    void move_to(int row, int column);
    void set_look(std::uint8_t attribute, bool acs);
    void normal_look();
    void show_cursor(bool on);
    void write_out();

    void take_input(short events);
    void settle_keys();
    void read_waiting_input();
    void drop_input_until_quiet(std::int64_t quiet_ms);
    void drop_keys();
    [[noreturn]] void input_ended();

    int in_fd_;
    int out_fd_;
    bool modes_saved_ = false;
    termios in_mode_{};
    termios out_mode_{};
    int wake_read_ = -1;
    int wake_write_ = -1;
    bool signals_installed_ = false;
    std::vector<SignalRole> roles_;
    std::vector<struct sigaction> previous_actions_;
    stack_t previous_stack_{};
    term* terminfo_ = nullptr;

    // What the terminal can do.
    bool utf8_ = false;
    ColourDepth depth_ = ColourDepth::MONO;
    const char* cursor_address_ = nullptr;
    const char* column_address_ = nullptr;
    const char* clear_ = nullptr;
    const char* enter_alternate_screen_ = nullptr;
    const char* attributes_off_ = nullptr;
    const char* original_pair_ = nullptr;
    const char* bold_ = nullptr;
    const char* blink_ = nullptr;
    const char* reverse_ = nullptr;
    const char* acs_on_ = nullptr;
    const char* acs_off_ = nullptr;
    const char* foreground_ = nullptr;
    const char* background_ = nullptr;
    bool pc_colour_order_ = false;  // setf/setb rather than setaf/setab
    const char* cursor_invisible_ = nullptr;
    const char* cursor_normal_ = nullptr;
    const char* bell_ = nullptr;
    const char* scroll_region_ = nullptr;
    const char* scroll_forward_ = nullptr;
    const char* scroll_reverse_ = nullptr;
    const char* erase_characters_ = nullptr;
    const char* delete_line_ = nullptr;
    const char* insert_line_ = nullptr;
    const char* insert_character_ = nullptr;
    const char* insert_characters_ = nullptr;
    bool back_colour_erase_ = false;
    bool bottom_right_scrolls_ = false;
    std::string exit_bytes_;
    std::array<Glyph, 256> glyphs_{};

    // What it shows. A cell is character | attribute << 8, or UNKNOWN.
    std::array<int, PAGE_CELLS> shown_;
    bool shown_bright_ = false;
    bool repaint_all_ = true;
    int look_ = UNKNOWN;  // attribute | acs << 8 | bright << 9 last set
    TerminalLook shown_look_{};
    bool shown_acs_ = false;
    int at_row_ = UNKNOWN;
    int at_column_ = UNKNOWN;
    int cursor_shown_ = UNKNOWN;
    int rows_ = 0;
    int columns_ = 0;
    bool too_small_ = false;
    bool dead_ = false;  // written to after it went away

    int erased_ = 0;  // cells the last erase_blanks covered

    bool dirty_ = false;  // the drawing thread's own
    int changes_unclocked_ = 0;
    std::atomic<std::int64_t> last_flush_ms_ = 0;

    // Every byte for the terminal and what is known of it, from either thread.
    std::mutex paint_lock_;
    std::condition_variable painter_wake_;
    std::thread painter_;
    bool painter_stop_ = false;
    bool frame_pending_ = false;
    std::chrono::steady_clock::time_point frame_due_{};
    Frame pending_;
    const Frame* frame_ = nullptr;  // the one being painted

    bool input_closed_ = false;
    std::int64_t last_key_poll_ms_ = UNKNOWN;
    KeyDecoder decoder_;
    std::vector<BiosKey> decoded_;
    std::deque<BiosKey> keys_;

    std::string out_;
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
    utf8_ = utf8_codeset(nl_langinfo(CODESET));

    cursor_address_ = capability("cup");
    if (cursor_address_ == nullptr) {
        error = std::string("terminal type \"") + term_name + "\" cannot move the cursor";
        return false;
    }
    column_address_ = capability("hpa");
    clear_ = capability("clear");
    enter_alternate_screen_ = capability("smcup");
    attributes_off_ = capability("sgr0");
    original_pair_ = capability("op");
    bold_ = capability("bold");
    blink_ = capability("blink");
    reverse_ = capability("rev");
    acs_on_ = capability("smacs");
    acs_off_ = capability("rmacs");
    cursor_invisible_ = capability("civis");
    cursor_normal_ = capability("cnorm");
    bell_ = capability("bel");
    scroll_region_ = capability("csr");
    scroll_forward_ = capability("ind");
    scroll_reverse_ = capability("ri");
    erase_characters_ = capability("ech");
    delete_line_ = capability("dl1");
    insert_line_ = capability("il1");
    insert_character_ = capability("ich1");
    insert_characters_ = capability("ich");
    back_colour_erase_ = tigetflag("bce") > 0;
    bottom_right_scrolls_ = tigetflag("am") > 0 && tigetflag("xenl") <= 0;

    prepare_colours();
    prepare_glyphs();
    prepare_restore_bytes();

    install_signals();
    modes_saved_ = true;
    program_mode();
    put_capability(out_, enter_alternate_screen_);
    normal_look();
    output_sink = &out_;

    decoder_ = KeyDecoder(escape_delay_from_env(std::getenv("ESCDELAY")), utf8_);
    decoder_.learn_terminal_keys(capability);
    last_flush_ms_ = coarse_monotonic_ms() - FLUSH_INTERVAL_MS;

    winsize size{};
    if (ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows_ = size.ws_row;
        columns_ = size.ws_col;
    } else {
        rows_ = std::max(tigetnum("lines"), 0);
        columns_ = std::max(tigetnum("cols"), 0);
    }
    if (rows_ < SCREEN_ROWS || columns_ < SCREEN_COLUMNS) show_size_notice();
    write_out();
    return start_painter(error);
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
        const std::lock_guard lock(paint_lock_);
        painter_stop_ = true;
    }
    painter_wake_.notify_one();
    painter_.join();
}

void TerminalSession::painter_loop() {
    std::unique_lock lock(paint_lock_);
    while (!painter_stop_) {
        if (!frame_pending_) {
            painter_wake_.wait(lock);
        } else if (std::chrono::steady_clock::now() < frame_due_) {
            painter_wake_.wait_until(lock, frame_due_);
        } else {
            paint_frame(pending_);
            pending_.scrolls.clear();
            frame_pending_ = false;
        }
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
        if (!dead_) {
            write_out();
            write_all(out_fd_, exit_bytes_.data(), exit_bytes_.size());
        }
        tcsetattr(in_fd_, TCSANOW, &in_mode_);
        tcsetattr(out_fd_, TCSANOW, &out_mode_);
    }
    remove_signals();
    pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    output_sink = nullptr;
    if (terminfo_ != nullptr) {
        set_curterm(nullptr);
        del_curterm(terminfo_);
    }
    if (wake_read_ >= 0) close(wake_read_);
    if (wake_write_ >= 0) close(wake_write_);
    open_session = nullptr;
}

void TerminalSession::install_signals() {
    signal_restore.in_fd = in_fd_;
    signal_restore.out_fd = out_fd_;
    signal_restore.in_mode = in_mode_;
    signal_restore.out_mode = out_mode_;
    signal_restore.wake_fd = wake_write_;
    terminate_signal = 0;
    resize_seen = false;
    continue_seen = false;
    output_held = false;

    stack_t stack{};
    stack.ss_sp = crash_stack.data();
    stack.ss_size = crash_stack.size();
    sigaltstack(&stack, &previous_stack_);
    roles_ = signal_roles();
    previous_actions_.assign(roles_.size(), {});
    for (std::size_t i = 0; i < roles_.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = roles_[i].handler;
        sigfillset(&action.sa_mask);
        action.sa_flags = roles_[i].flags;
        sigaction(roles_[i].number, &action, &previous_actions_[i]);
    }
    signals_installed_ = true;
}

// Pre: the signals from outside are held.
void TerminalSession::remove_signals() {
    if (!signals_installed_) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < roles_.size(); ++i) {
        // Ignoring a held signal drops it, so none is acted on after we are gone.
        if (is_outside_role(roles_[i])) sigaction(roles_[i].number, &ignore, nullptr);
        sigaction(roles_[i].number, &previous_actions_[i], nullptr);
    }
    sigaltstack(&previous_stack_, nullptr);
    signals_installed_ = false;
    signal_restore_length = 0;
    signal_restore.in_fd = -1;
    signal_restore.out_fd = -1;
    signal_restore.wake_fd = -1;
    terminate_signal = 0;
    resize_seen = false;
    continue_seen = false;
}

void TerminalSession::prepare_colours() {
    depth_ = ColourDepth::MONO;
    foreground_ = capability("setaf");
    background_ = capability("setab");
    if (foreground_ == nullptr || background_ == nullptr) {
        foreground_ = capability("setf");
        background_ = capability("setb");
        pc_colour_order_ = true;
    }
    const char* no_colour = std::getenv("NO_COLOR");
    const bool colour_refused = no_colour != nullptr && *no_colour != '\0';
    if (!colour_refused && foreground_ != nullptr && background_ != nullptr)
        depth_ = colour_depth(tigetnum("colors"), tigetnum("pairs"));
    video().video_mode = depth_ == ColourDepth::MONO ? VIDEO_MODE_MONO : VIDEO_MODE_COLOUR;
}

void TerminalSession::prepare_glyphs() {
    // acsc pairs a VT100 line-drawing letter with what this terminal sends for it.
    std::array<char, 128> acs_map{};
    if (const char* pairs = capability("acsc"); pairs != nullptr && acs_on_ != nullptr) {
        for (std::size_t i = 0; pairs[i] != '\0' && pairs[i + 1] != '\0'; i += 2) {
            const auto letter = static_cast<unsigned char>(pairs[i]);
            if (letter < acs_map.size()) acs_map[letter] = pairs[i + 1];
        }
    }
    for (int code = 0; code < 256; ++code) {
        const auto character = static_cast<std::uint8_t>(code);
        Glyph& glyph = glyphs_[code];
        if (utf8_) {
            const char32_t unicode = cp437_to_unicode(character);
            const bool control = unicode < 0x20 || (unicode >= 0x7F && unicode < 0xA0);
            // A glyph the terminal would draw two columns wide would shift the row.
            if (!control && unicode <= 0xFFFF && wcwidth(static_cast<wchar_t>(unicode)) == 1) {
                std::string bytes;
                append_utf8(bytes, unicode);
                std::copy(bytes.begin(), bytes.end(), glyph.bytes.begin());
                glyph.length = static_cast<std::uint8_t>(bytes.size());
                continue;
            }
        } else if (const char letter = cp437_acs_letter(character); letter != 0) {
            const char drawn = acs_map[static_cast<unsigned char>(letter)];
            if (drawn != 0) {
                glyph.bytes[0] = drawn;
                glyph.length = 1;
                glyph.acs = true;
                continue;
            }
        }
        glyph.bytes[0] = printable_fallback(character);
        glyph.length = 1;
    }
}

void TerminalSession::prepare_restore_bytes() {
    const char* leave_alternate_screen = capability("rmcup");
    std::string bytes;
    put_capability(bytes, attributes_off_);
    if (depth_ != ColourDepth::MONO) put_capability(bytes, original_pair_);
    put_capability(bytes, cursor_normal_);
    put_capability(bytes, leave_alternate_screen);
    put_capability(bytes, clear_);
    const std::size_t length = std::min(bytes.size(), signal_restore.bytes.size());
    std::copy_n(bytes.begin(), length, signal_restore.bytes.begin());
    signal_restore_length = length;
    exit_bytes_ = bytes;
}

// --- Events recorded by the signal handlers.

// Called on every change of the model: the atomics alone say whether a signal
// came; the self-pipe only wakes wait_key's poll, which drains it, so a signal
// not ended on here keeps the next key wait awake for it.
void TerminalSession::handle_events(bool may_end) {
    if (may_end) {
        int number = terminate_signal.load();
        if (number > 0 && terminate_signal.compare_exchange_strong(number, -1)) {
            end_program(SIGNAL_EXIT_BASE + number);
        }
    }
    // A plain load first: the exchange is a locked write, paid on every cell.
    if (continue_seen.load(std::memory_order_relaxed) && continue_seen.exchange(false)) {
        const std::lock_guard lock(paint_lock_);
        resume_after_stop();
    }
    if (resize_seen.load(std::memory_order_relaxed) && resize_seen.exchange(false)) {
        const std::lock_guard lock(paint_lock_);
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
    if (ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows_ = size.ws_row;
        columns_ = size.ws_col;
    }
    repaint_all_ = true;
    if (rows_ < SCREEN_ROWS || columns_ < SCREEN_COLUMNS) {
        show_size_notice();
        return;
    }
    too_small_ = false;
    paint();
}

void TerminalSession::resume_after_stop() {
    output_held = false;
    program_mode();
    put_capability(out_, enter_alternate_screen_);
    // The restore on stopping left the attributes off and the cursor shown.
    look_ = UNKNOWN;
    normal_look();
    at_row_ = at_column_ = UNKNOWN;
    cursor_shown_ = 1;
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
    const std::lock_guard lock(paint_lock_);
    paint();
}

// Adds to a frame not yet painted: its scrolls still lead from what is shown.
void TerminalSession::capture(Frame& frame) {
    const VideoState& state = video();
    std::copy_n(state.memory.begin(), frame.cells.size(), frame.cells.begin());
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
    if (too_small_ || dead_) return;
    frame_ = &frame;
    const std::uint8_t* cells = frame.cells.data();
    const bool cursor_on = frame.cursor_on;
    if (!cursor_on) show_cursor(false);
    if (frame.bright != shown_bright_) repaint_all_ = true;
    const bool corner_scrolls =
        bottom_right_scrolls_ && rows_ == SCREEN_ROWS && columns_ == SCREEN_COLUMNS;
    if (repaint_all_) {
        start_repaint();
    } else {
        for (const ScrollHint& hint : frame.scrolls)
            scroll_if_cheaper(hint, corner_scrolls);
    }
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            const int offset = video_offset(0, row, column);
            const std::uint8_t character = cells[offset];
            const std::uint8_t attribute = cells[offset + 1];
            const int cell = character | attribute << 8;
            int& shown = shown_[row * SCREEN_COLUMNS + column];
            if (shown == cell) continue;
            shown = cell;
            // Writing there would scroll the whole screen up a line.
            if (corner_scrolls && row == SCREEN_LAST_ROW && column == SCREEN_LAST_COLUMN) {
                draw_corner(cells);
                continue;
            }
            const Glyph& glyph = glyphs_[character];
            if (!rewrite_gap(row, column)) move_to(row, column);
            set_look(attribute, glyph.acs);
            if (character == BLANK_CHARACTER && erase_blanks(row, column, attribute)) {
                column += erased_ - 1;
                continue;
            }
            out_.append(glyph.bytes.data(), glyph.length);
            // At the last column the terminal may wrap or wait to: no longer known.
            if (++at_column_ >= columns_) at_row_ = at_column_ = UNKNOWN;
        }
    }
    if (cursor_on) move_to(frame.cursor_row, frame.cursor_column);
    if (cursor_on) show_cursor(true);
    write_out();
}

void TerminalSession::start_repaint() {
    const std::uint8_t* cells = frame_->cells.data();
    repaint_all_ = false;
    shown_bright_ = frame_->bright;
    // Clear to the commonest blank, so those cells cost nothing: possible where the
    // terminal clears in the current background colour, or where there is none,
    // and only where the 80 x 25 screen is the whole terminal: the rest of a
    // larger one keeps the terminal's own colours.
    const bool exact_size = rows_ == SCREEN_ROWS && columns_ == SCREEN_COLUMNS;
    std::array<int, 256> blanks{};
    for (int cell = 0; cell < PAGE_CELLS; ++cell) {
        if (cells[cell * 2] == BLANK_CHARACTER) ++blanks[cells[cell * 2 + 1]];
    }
    int fill = UNKNOWN;
    for (int attribute = 0; attribute < 256 && exact_size; ++attribute) {
        const TerminalLook look =
            terminal_look(static_cast<std::uint8_t>(attribute), shown_bright_, depth_);
        const bool clears_to =
            !look.reverse && !look.blink && (depth_ == ColourDepth::MONO || back_colour_erase_);
        if (clears_to && blanks[attribute] > 0 && (fill < 0 || blanks[attribute] > blanks[fill]))
            fill = attribute;
    }
    if (fill >= 0) {
        set_look(static_cast<std::uint8_t>(fill), false);
    } else {
        normal_look();
    }
    if (clear_ != nullptr) {
        put_capability(out_, clear_);
        at_row_ = at_column_ = 0;
    }
    shown_.fill(fill >= 0 && clear_ != nullptr ? BLANK_CHARACTER | fill << 8 : UNKNOWN);
}

// A region scroll moves whole rows, so the columns beside the hint's move too;
// the diff that follows mends them, and the scroll is made only when it and
// that mending cost less than the diff alone.
void TerminalSession::scroll_if_cheaper(const ScrollHint& hint, bool corner_scrolls) {
    const int lines = std::abs(hint.lines);
    const int top = hint.top;
    const int bottom = hint.bottom;
    const bool by_lines = delete_line_ != nullptr && insert_line_ != nullptr;
    const bool by_region =
        scroll_region_ != nullptr && scroll_forward_ != nullptr && scroll_reverse_ != nullptr;
    if ((!by_lines && !by_region) || lines == 0 || top < 0 || bottom > SCREEN_LAST_ROW ||
        bottom - top + 1 <= lines) {
        return;
    }
    // The corner cell is never written there, so what it holds must not move.
    if (corner_scrolls && bottom == SCREEN_LAST_ROW) return;
    const int first = top * SCREEN_COLUMNS;
    const int end = (bottom + 1) * SCREEN_COLUMNS;
    std::array<int, PAGE_CELLS> moved = shown_;
    const int shift = lines * SCREEN_COLUMNS;
    // Freed rows are cleared in the current background where the terminal
    // clears so, and only at the exact width: wider, the rest keeps its colours.
    const int fill =
        columns_ == SCREEN_COLUMNS && (depth_ == ColourDepth::MONO || back_colour_erase_)
            ? blank_fill(hint.lines > 0 ? bottom - lines + 1 : top,
                         hint.lines > 0 ? bottom : top + lines - 1)
            : UNKNOWN;
    const int freed = fill >= 0 ? BLANK_CHARACTER | fill << 8 : UNKNOWN;
    if (hint.lines > 0) {
        std::copy(moved.begin() + first + shift, moved.begin() + end, moved.begin() + first);
        std::fill(moved.begin() + end - shift, moved.begin() + end, freed);
    } else {
        std::copy_backward(moved.begin() + first, moved.begin() + end - shift, moved.begin() + end);
        std::fill(moved.begin() + first, moved.begin() + first + shift, freed);
    }
    const std::uint8_t* cells = frame_->cells.data();
    if (diff_cost(cells, moved, top, bottom) + SCROLL_COST >= diff_cost(cells, shown_, top, bottom))
        return;

    if (fill >= 0) {
        set_look(static_cast<std::uint8_t>(fill), false);
    } else {
        normal_look();
    }
    if (by_lines) {
        // Lines deleted at one end of the rows and as many inserted at the
        // other: the rows below move away and back, whole.
        const int delete_at = hint.lines > 0 ? top : bottom - lines + 1;
        const int insert_at = hint.lines > 0 ? bottom - lines + 1 : top;
        move_to(delete_at, 0);
        for (int line = 0; line < lines; ++line)
            put_capability(out_, delete_line_);
        at_row_ = at_column_ = UNKNOWN;  // terminals differ on where it leaves the cursor
        move_to(insert_at, 0);
        for (int line = 0; line < lines; ++line)
            put_capability(out_, insert_line_);
    } else {
        put_capability(out_, tiparm(scroll_region_, top, bottom));
        at_row_ = at_column_ = UNKNOWN;  // setting a region may move the cursor anywhere
        move_to(hint.lines > 0 ? bottom : top, 0);
        for (int line = 0; line < lines; ++line)
            put_capability(out_, hint.lines > 0 ? scroll_forward_ : scroll_reverse_);
        put_capability(out_, tiparm(scroll_region_, 0, rows_ - 1));
    }
    at_row_ = at_column_ = UNKNOWN;
    std::copy(moved.begin() + first, moved.begin() + end, shown_.begin() + first);
}

// The commonest attribute of the model's blanks in those rows that a clear can
// give; UNKNOWN when none can.
int TerminalSession::blank_fill(int top, int bottom) const {
    const std::uint8_t* cells = frame_->cells.data();
    std::array<int, 256> blanks{};
    for (int cell = top * SCREEN_COLUMNS; cell < (bottom + 1) * SCREEN_COLUMNS; ++cell) {
        if (cells[cell * 2] == BLANK_CHARACTER) ++blanks[cells[cell * 2 + 1]];
    }
    int fill = UNKNOWN;
    for (int attribute = 0; attribute < 256; ++attribute) {
        const TerminalLook look =
            terminal_look(static_cast<std::uint8_t>(attribute), shown_bright_, depth_);
        if (!look.reverse && !look.blink && blanks[attribute] > 0 &&
            (fill < 0 || blanks[attribute] > blanks[fill]))
            fill = attribute;
    }
    return fill;
}

// A few unchanged cells between two changed ones cost less written again than
// skipped with a cursor move, when they need no change of look.
bool TerminalSession::rewrite_gap(int row, int column) {
    if (row != at_row_ || column <= at_column_ || column - at_column_ > WIDEST_REWRITTEN_GAP)
        return false;
    const std::uint8_t* cells = frame_->cells.data();
    std::string gap;
    for (int at = at_column_; at < column; ++at) {
        const int offset = video_offset(0, row, at);
        const std::uint8_t character = cells[offset];
        const std::uint8_t attribute = cells[offset + 1];
        const Glyph& glyph = glyphs_[character];
        const int key = attribute | (glyph.acs ? 1 << 8 : 0) | (shown_bright_ ? 1 << 9 : 0);
        if (key != look_ || shown_[row * SCREEN_COLUMNS + at] != (character | attribute << 8))
            return false;
        gap.append(glyph.bytes.data(), glyph.length);
    }
    const char* across = column_address_ != nullptr ? tiparm(column_address_, column) : nullptr;
    if (across == nullptr || gap.size() >= std::strlen(across)) return false;
    out_ += gap;
    at_column_ = column;
    return true;
}

// A run of changed blanks in one look is erased in a few bytes where the
// terminal erases in the current background; the cursor stays where it is.
// Pre: the cursor is at the cell and the look is the blank's.
bool TerminalSession::erase_blanks(int row, int column, std::uint8_t attribute) {
    constexpr int SHORTEST_RUN = 6;
    if (erase_characters_ == nullptr || (depth_ != ColourDepth::MONO && !back_colour_erase_) ||
        shown_look_.reverse || shown_look_.blink) {
        return false;
    }
    const std::uint8_t* cells = frame_->cells.data();
    const int blank = BLANK_CHARACTER | attribute << 8;
    int end = column + 1;
    int changed = 1;
    while (end < SCREEN_COLUMNS) {
        const int offset = video_offset(0, row, end);
        if ((cells[offset] | cells[offset + 1] << 8) != blank) break;
        if (shown_[row * SCREEN_COLUMNS + end] != blank) ++changed;
        ++end;
    }
    if (changed < SHORTEST_RUN) return false;
    put_capability(out_, tiparm(erase_characters_, end - column));
    std::fill(shown_.begin() + row * SCREEN_COLUMNS + column,
              shown_.begin() + row * SCREEN_COLUMNS + end, blank);
    erased_ = end - column;
    return true;
}

// Where writing the last cell would scroll the terminal, its glyph is written
// a column to the left and pushed into the corner by inserting a cell there,
// which then gets its own glyph; without a way to insert, the corner stays
// unwritten.
void TerminalSession::draw_corner(const std::uint8_t* cells) {
    std::string insert;
    if (insert_character_ != nullptr) {
        insert = insert_character_;
    } else if (const char* one =
                   insert_characters_ != nullptr ? tiparm(insert_characters_, 1) : nullptr;
               one != nullptr) {
        insert = one;
    }
    if (insert.empty()) return;
    const int before = video_offset(0, SCREEN_LAST_ROW, SCREEN_LAST_COLUMN - 1);
    const int corner = video_offset(0, SCREEN_LAST_ROW, SCREEN_LAST_COLUMN);
    for (const int offset : {corner, before}) {
        const Glyph& glyph = glyphs_[cells[offset]];
        move_to(SCREEN_LAST_ROW, SCREEN_LAST_COLUMN - 1);
        set_look(cells[offset + 1], glyph.acs);
        if (offset == before) put_capability(out_, insert.c_str());
        out_.append(glyph.bytes.data(), glyph.length);
        at_column_ = SCREEN_LAST_COLUMN;
    }
    shown_[PAGE_CELLS - 2] = cells[before] | cells[before + 1] << 8;
}

void TerminalSession::show_size_notice() {
    too_small_ = true;
    repaint_all_ = true;
    shown_.fill(UNKNOWN);
    if (dead_) return;
    show_cursor(false);
    normal_look();
    put_capability(out_, clear_);
    char notice[128];
    const int length = std::snprintf(notice, sizeof notice, SIZE_NOTICE, SCREEN_COLUMNS,
                                     SCREEN_ROWS, columns_, rows_);
    out_.append(notice, static_cast<std::size_t>(std::clamp(length, 0, columns_)));
    at_row_ = at_column_ = UNKNOWN;
    write_out();
}

void TerminalSession::move_to(int row, int column) {
    if (row == at_row_ && column == at_column_) return;
    std::string move = tiparm(cursor_address_, row, column);
    if (row == at_row_ && column_address_ != nullptr) {
        const char* across = tiparm(column_address_, column);
        if (across != nullptr && std::strlen(across) < move.size()) move = across;
    }
    put_capability(out_, move.c_str());
    at_row_ = row;
    at_column_ = column;
}

// The terminal's own colours, no attributes: what it had before we came.
void TerminalSession::normal_look() {
    put_capability(out_, attributes_off_);
    if (depth_ != ColourDepth::MONO) put_capability(out_, original_pair_);
    look_ = UNKNOWN;
    shown_look_ = TerminalLook{};
    shown_acs_ = false;
}

// Only what changed is sent; a mode turned off takes sgr0 and all again, as
// terminals have no common way to turn one off alone.
void TerminalSession::set_look(std::uint8_t attribute, bool acs) {
    const int key = attribute | (acs ? 1 << 8 : 0) | (shown_bright_ ? 1 << 9 : 0);
    if (key == look_) return;
    const TerminalLook look = terminal_look(attribute, shown_bright_, depth_);
    const bool fresh = look_ == UNKNOWN;
    const bool modes_off = fresh || (shown_look_.bold && !look.bold) ||
                           (shown_look_.blink && !look.blink) ||
                           (shown_look_.reverse && !look.reverse);
    const bool colours_change = modes_off || shown_look_.pair != look.pair;
    if (modes_off) {
        if (shown_acs_ || fresh) put_capability(out_, acs_off_);
        put_capability(out_, attributes_off_);
        shown_look_ = TerminalLook{};
        shown_acs_ = false;
    }
    if (look.bold && !shown_look_.bold) put_capability(out_, bold_);
    if (look.blink && !shown_look_.blink) put_capability(out_, blink_);
    if (look.reverse && !shown_look_.reverse) put_capability(out_, reverse_);
    if (depth_ != ColourDepth::MONO && colours_change) {
        const PairColours colours = pair_colours(depth_, look.pair);
        const int foreground =
            pc_colour_order_ ? pc_order_colour(colours.foreground) : colours.foreground;
        const int background =
            pc_colour_order_ ? pc_order_colour(colours.background) : colours.background;
        const char* set_foreground = tiparm(foreground_, foreground);
        const std::string first = set_foreground != nullptr ? set_foreground : "";
        put_merged_sgr(out_, first, tiparm(background_, background));
    }
    if (acs != shown_acs_) put_capability(out_, acs ? acs_on_ : acs_off_);
    shown_look_ = look;
    shown_acs_ = acs;
    look_ = key;
}

void TerminalSession::show_cursor(bool on) {
    if (cursor_shown_ == (on ? 1 : 0) || dead_) return;
    put_capability(out_, on ? cursor_normal_ : cursor_invisible_);
    cursor_shown_ = on ? 1 : 0;
}

void TerminalSession::write_out() {
    if (output_held) out_.clear();
    const char* data = out_.data();
    std::size_t left = out_.size();
    while (left > 0 && !dead_) {
        const ssize_t written = write(out_fd_, data, left);
        if (written > 0) {
            data += written;
            left -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            pollfd output{out_fd_, POLLOUT, 0};
            poll(&output, 1, 100);
        } else {
            dead_ = true;  // it went away: the input side ends the program
        }
    }
    out_.clear();
}

// --- Keys.

void TerminalSession::take_input(short events) {
    if ((events & POLLIN) != 0) {
        char bytes[256];
        const ssize_t count = read(in_fd_, bytes, sizeof bytes);
        if (count > 0) {
            decoder_.feed(std::string_view(bytes, static_cast<std::size_t>(count)), monotonic_ms(),
                          decoded_);
        } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
            input_ended();
        }
    } else if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        input_ended();
    }
}

void TerminalSession::settle_keys() {
    decoder_.expire(monotonic_ms(), decoded_);
    const bool refused = decoder_.take_refused() > 0;
    if (decoded_.empty()) {
        if (refused) bell();
        return;
    }
    if (too_small_) {
        // Nothing may be done unseen; only the ways out are heard.
        for (const BiosKey& key : decoded_) {
            if (key == CTRL_C_KEY || key.character == 'q' || key.character == 'Q')
                end_program(INPUT_ENDED_STATUS);
        }
        decoded_.clear();
        bell();
        return;
    }
    if (refused) bell();
    keys_.insert(keys_.end(), decoded_.begin(), decoded_.end());
    decoded_.clear();
}

// What the terminal holds now, read without waiting.
void TerminalSession::read_waiting_input() {
    for (;;) {
        pollfd input{in_fd_, POLLIN, 0};
        if (poll(&input, 1, 0) <= 0) return;
        take_input(input.revents);
    }
}

// Drops what comes until nothing has for quiet_ms and no sequence is cut off:
// the rest of a sequence must not arrive later as keys of its own. Signals
// and resizes are served meanwhile, as in a key wait.
void TerminalSession::drop_input_until_quiet(std::int64_t quiet_ms) {
    std::int64_t quiet_from = monotonic_ms();
    for (;;) {
        const std::int64_t now = monotonic_ms();
        decoder_.expire(now, decoded_);
        drop_keys();
        const std::int64_t left =
            std::max<std::int64_t>(quiet_from + quiet_ms - now, decoder_.timeout_ms(now));
        if (left <= 0) return;
        pollfd sources[2] = {{in_fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
        const int ready = poll(sources, 2, static_cast<int>(left));
        if (ready < 0 && errno != EINTR && errno != EAGAIN) input_ended();
        if (ready > 0 && sources[1].revents != 0) drain_wake_pipe();
        handle_events(true);
        if (ready > 0 && sources[0].revents != 0) {
            take_input(sources[0].revents);
            quiet_from = monotonic_ms();
        }
    }
}

// Keys dropped earn no beep; a terminal too small still hears its ways out.
void TerminalSession::drop_keys() {
    if (too_small_) settle_keys();
    decoder_.take_refused();
    decoded_.clear();
    keys_.clear();
}

void TerminalSession::input_ended() {
    input_closed_ = true;
    end_program(INPUT_ENDED_STATUS);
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
    bool newly_pending = false;
    {
        const std::lock_guard lock(paint_lock_);
        capture(pending_);
        dirty_ = false;
        newly_pending = !frame_pending_;
        if (newly_pending) {
            frame_pending_ = true;
            frame_due_ = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(FLUSH_INTERVAL_MS - since);
        }
    }
    // A painter already waiting for a due frame paints this one as well.
    if (newly_pending) painter_wake_.notify_one();
}

void TerminalSession::safe_point() {
    handle_events(true);
}

bool TerminalSession::key_waiting() {
    handle_events(true);
    if (dirty_ && coarse_monotonic_ms() - last_flush_ms_ >= FLUSH_INTERVAL_MS) paint_now();
    if (keys_.empty() && !input_closed_) {
        // A run asks after every file: the terminal is asked at most once a
        // clock tick, a few milliseconds no typist can tell.
        const std::int64_t now = coarse_monotonic_ms();
        if (now != last_key_poll_ms_) {
            last_key_poll_ms_ = now;
            pollfd input{in_fd_, POLLIN, 0};
            if (poll(&input, 1, 0) > 0) take_input(input.revents);
        }
        settle_keys();
    }
    return !keys_.empty();
}

BiosKey TerminalSession::take_key() {
    if (keys_.empty()) return BiosKey{};
    const BiosKey key = keys_.front();
    keys_.pop_front();
    return key;
}

void TerminalSession::wait_key() {
    handle_events(true);
    paint_now();
    while (keys_.empty()) {
        if (input_closed_) end_program(INPUT_ENDED_STATUS);
        // Infinite unless a lone ESC or a cut-off sequence waits to be settled.
        const int timeout = decoder_.timeout_ms(monotonic_ms());
        pollfd sources[2] = {{in_fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
        const int ready = poll(sources, 2, timeout);
        if (ready < 0 && errno != EINTR && errno != EAGAIN) input_ended();
        if (ready > 0 && sources[1].revents != 0) drain_wake_pipe();
        handle_events(true);
        if (ready > 0 && sources[0].revents != 0) take_input(sources[0].revents);
        settle_keys();
    }
}

// The drop comes just before the paint that shows the question, not after
// it: an answer typed the moment the question is seen is never lost.
void TerminalSession::discard_typed_ahead() {
    handle_events(true);
    read_waiting_input();
    drop_input_until_quiet(0);
    paint_now();
}

void TerminalSession::discard_burst() {
    handle_events(true);
    paint_now();
    read_waiting_input();
    drop_input_until_quiet(BURST_QUIET_MS);
}

void TerminalSession::bell() {
    const std::lock_guard lock(paint_lock_);
    if (dead_) return;
    put_capability(out_, bell_);
    write_out();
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

void hold_signals_until_exit() {
    const sigset_t held = outside_signals();
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
}
