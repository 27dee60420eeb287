#include "platform/terminal_backend.h"

#include <curses.h>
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
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "platform/program_end.h"
#include "platform/terminal_colours.h"
#include "platform/video_memory.h"

// Declared by term.h, whose capability macros (lines, bell, ...) would clash
// with ordinary names.
extern "C" int tputs(const char* string, int affected_lines, int (*put_byte)(int));

namespace {

constexpr std::int64_t FLUSH_INTERVAL_MS = 50;
constexpr int SIGNAL_EXIT_BASE = 128;
constexpr int INPUT_ENDED_STATUS = 1;
constexpr const char* NOT_A_TERMINAL = "standard input and output must be a terminal";
constexpr const char* SIZE_NOTICE =
    "DISKWRANGLER needs a terminal of at least %d x %d (this one is %dx%d).";
constexpr int UNKNOWN = -1;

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

constexpr SignalRole SIGNAL_ROLES[] = {
    {SIGTERM, on_terminate_signal, RECORD_FLAGS}, {SIGHUP, on_terminate_signal, RECORD_FLAGS},
    {SIGINT, on_terminate_signal, RECORD_FLAGS},  {SIGWINCH, on_resize_signal, RECORD_FLAGS},
    {SIGTSTP, on_stop_signal, RECORD_FLAGS},      {SIGCONT, on_continue_signal, RECORD_FLAGS},
    {SIGSEGV, on_crash_signal, CRASH_FLAGS},      {SIGBUS, on_crash_signal, CRASH_FLAGS},
    {SIGFPE, on_crash_signal, CRASH_FLAGS},       {SIGILL, on_crash_signal, CRASH_FLAGS},
    {SIGABRT, on_crash_signal, CRASH_FLAGS},      {SIGQUIT, on_crash_signal, CRASH_FLAGS},
    {SIGSYS, on_crash_signal, CRASH_FLAGS},
};
constexpr std::size_t SIGNAL_COUNT = std::size(SIGNAL_ROLES);

// --- Terminal output: ncurses' terminfo strings, collected into one buffer and
// --- written at once.

// tputs and vid_puts hand out bytes one by one through a plain function.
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

bool utf8_codeset(const char* codeset) {
    return codeset != nullptr &&
           (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

char printable_fallback(std::uint8_t character) {
    const char fallback = cp437_ascii_fallback(character);
    return fallback >= 0x20 && fallback < 0x7F ? fallback : ' ';
}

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
    bool key_waiting() override;
    BiosKey take_key() override;
    void wait_key() override;
    void bell() override;

  private:
    struct Glyph {
        std::array<char, 4> bytes{};
        std::uint8_t length = 0;
        bool acs = false;  // a byte of the terminal's line-drawing set
    };

    void install_signals();
    void remove_signals();
    void prepare_colours();
    void prepare_glyphs();
    void prepare_restore_bytes();

    void handle_events();
    void drain_wake_pipe();
    void handle_resize();
    void resume_after_stop();

    void paint();
    void start_repaint();
    void show_size_notice();
    void move_to(int row, int column);
    void set_look(std::uint8_t attribute, bool acs);
    void show_cursor(bool on);
    void write_out();

    void take_input(short events);
    void settle_keys();
    [[noreturn]] void input_ended();

    int in_fd_;
    int out_fd_;
    bool modes_saved_ = false;
    termios in_mode_{};
    termios out_mode_{};
    int wake_read_ = -1;
    int wake_write_ = -1;
    bool signals_installed_ = false;
    std::array<struct sigaction, SIGNAL_COUNT> previous_actions_{};
    stack_t previous_stack_{};
    FILE* in_file_ = nullptr;
    FILE* out_file_ = nullptr;
    SCREEN* screen_ = nullptr;

    // What the terminal can do.
    bool utf8_ = false;
    ColourDepth depth_ = ColourDepth::MONO;
    const char* cursor_address_ = nullptr;
    const char* column_address_ = nullptr;
    const char* clear_ = nullptr;
    const char* enter_alternate_screen_ = nullptr;
    bool back_colour_erase_ = false;
    bool bottom_right_scrolls_ = false;
    std::string exit_bytes_;  // after endwin: the program's "cls"
    std::array<Glyph, 256> glyphs_{};

    // What it shows. A cell is character | attribute << 8, or UNKNOWN.
    std::array<int, PAGE_CELLS> shown_;
    bool shown_bright_ = false;
    bool repaint_all_ = true;
    int look_ = UNKNOWN;  // attribute | acs << 8 | bright << 9 last set
    int at_row_ = UNKNOWN;
    int at_column_ = UNKNOWN;
    int cursor_shown_ = UNKNOWN;
    int rows_ = 0;
    int columns_ = 0;
    bool too_small_ = false;
    bool dead_ = false;  // written to after it went away

    bool dirty_ = false;
    std::int64_t last_flush_ms_ = 0;

    bool input_closed_ = false;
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
    modes_saved_ = true;
    int wake[2];
    if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        error = std::string("cannot set up signal handling: ") + std::strerror(errno);
        return false;
    }
    wake_read_ = wake[0];
    wake_write_ = wake[1];
    // Before newterm: ncurses only installs its own handlers where none are set.
    install_signals();

    // Only the character set: numbers, dates and sorting keep the C rules.
    std::setlocale(LC_CTYPE, "");
    utf8_ = utf8_codeset(nl_langinfo(CODESET));

    // Copies for ncurses' FILEs, so closing those leaves the caller's descriptors open.
    const int in_copy = fcntl(in_fd_, F_DUPFD_CLOEXEC, 0);
    const int out_copy = fcntl(out_fd_, F_DUPFD_CLOEXEC, 0);
    in_file_ = in_copy >= 0 ? fdopen(in_copy, "r") : nullptr;
    out_file_ = out_copy >= 0 ? fdopen(out_copy, "w") : nullptr;
    if (in_file_ == nullptr || out_file_ == nullptr) {
        if (in_file_ == nullptr && in_copy >= 0) close(in_copy);
        if (out_file_ == nullptr && out_copy >= 0) close(out_copy);
        error = std::string("cannot open the terminal: ") + std::strerror(errno);
        return false;
    }
    const char* term = std::getenv("TERM");
    const std::string term_name = term != nullptr ? term : "";
    screen_ = newterm(nullptr, out_file_, in_file_);
    if (screen_ == nullptr) {
        error = "unknown terminal type \"" + term_name + "\"";
        return false;
    }
    set_term(screen_);
    // Keys are read as raw bytes by the decoder; ncurses never reads input.
    raw();
    noecho();
    nonl();

    cursor_address_ = capability("cup");
    if (cursor_address_ == nullptr) {
        error = "terminal type \"" + term_name + "\" cannot move the cursor";
        return false;
    }
    column_address_ = capability("hpa");
    clear_ = capability("clear");
    enter_alternate_screen_ = capability("smcup");
    back_colour_erase_ = tigetflag("bce") > 0;
    bottom_right_scrolls_ = tigetflag("am") > 0 && tigetflag("xenl") <= 0;

    prepare_colours();
    prepare_glyphs();
    // Sends what ncurses queued while starting, and leaves its attributes at
    // normal; from here on all cell output is ours.
    refresh();
    prepare_restore_bytes();
    output_sink = &out_;

    decoder_ = KeyDecoder(escape_delay_from_env(std::getenv("ESCDELAY")), utf8_);
    last_flush_ms_ = coarse_monotonic_ms() - FLUSH_INTERVAL_MS;

    winsize size{};
    if (ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows_ = size.ws_row;
        columns_ = size.ws_col;
    } else {
        rows_ = LINES;
        columns_ = COLS;
    }
    if (rows_ < SCREEN_ROWS || columns_ < SCREEN_COLUMNS) show_size_notice();
    return true;
}

TerminalSession::~TerminalSession() {
    if (screen_ != nullptr) {
        if (!dead_) write_out();
        endwin();
        if (!dead_) write_all(out_fd_, exit_bytes_.data(), exit_bytes_.size());
        delscreen(screen_);
    }
    output_sink = nullptr;
    if (out_file_ != nullptr) std::fclose(out_file_);
    if (in_file_ != nullptr) std::fclose(in_file_);
    if (modes_saved_) {
        tcsetattr(in_fd_, TCSANOW, &in_mode_);
        tcsetattr(out_fd_, TCSANOW, &out_mode_);
    }
    remove_signals();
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
    signal_restore_length = 0;
    terminate_signal = 0;
    resize_seen = false;
    continue_seen = false;

    stack_t stack{};
    stack.ss_sp = crash_stack.data();
    stack.ss_size = crash_stack.size();
    sigaltstack(&stack, &previous_stack_);
    for (std::size_t i = 0; i < SIGNAL_COUNT; ++i) {
        struct sigaction action {};
        action.sa_handler = SIGNAL_ROLES[i].handler;
        sigfillset(&action.sa_mask);
        action.sa_flags = SIGNAL_ROLES[i].flags;
        sigaction(SIGNAL_ROLES[i].number, &action, &previous_actions_[i]);
    }
    signals_installed_ = true;
}

void TerminalSession::remove_signals() {
    if (!signals_installed_) return;
    for (std::size_t i = 0; i < SIGNAL_COUNT; ++i)
        sigaction(SIGNAL_ROLES[i].number, &previous_actions_[i], nullptr);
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
    if (has_colors() && start_color() == OK) depth_ = colour_depth(COLORS, COLOR_PAIRS);
    if (depth_ != ColourDepth::MONO) {
        // Pair 0 is black on black too, so every pair shows its exact colours.
        assume_default_colors(COLOR_BLACK, COLOR_BLACK);
        for (int pair = 1; pair < colour_pair_count(depth_); ++pair) {
            const PairColours colours = pair_colours(depth_, pair);
            init_pair(static_cast<short>(pair), static_cast<short>(colours.foreground),
                      static_cast<short>(colours.background));
        }
    }
    video().video_mode = depth_ == ColourDepth::MONO ? VIDEO_MODE_MONO : VIDEO_MODE_COLOUR;
}

void TerminalSession::prepare_glyphs() {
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
            const chtype drawn = NCURSES_ACS(letter);
            if ((drawn & A_ALTCHARSET) != 0) {
                glyph.bytes[0] = static_cast<char>(drawn & A_CHARTEXT);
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
    const char* attributes_off = capability("sgr0");
    const char* cursor_normal = capability("cnorm");
    const char* leave_alternate_screen = capability("rmcup");
    std::string bytes;
    put_capability(bytes, attributes_off);
    put_capability(bytes, cursor_normal);
    put_capability(bytes, leave_alternate_screen);
    put_capability(bytes, clear_);
    const std::size_t length = std::min(bytes.size(), signal_restore.bytes.size());
    std::copy_n(bytes.begin(), length, signal_restore.bytes.begin());
    signal_restore_length = length;

    // endwin has left the alternate screen by then.
    exit_bytes_.clear();
    put_capability(exit_bytes_, attributes_off);
    put_capability(exit_bytes_, cursor_normal);
    put_capability(exit_bytes_, clear_);
}

// --- Events recorded by the signal handlers.

// Called on every change of the model: the atomics alone say whether a signal
// came; the self-pipe only wakes wait_key's poll, which drains it.
void TerminalSession::handle_events() {
    int number = terminate_signal.load();
    if (number > 0 && terminate_signal.compare_exchange_strong(number, -1)) {
        end_program(SIGNAL_EXIT_BASE + number);
    }
    // A plain load first: the exchange is a locked write, paid on every cell.
    if (continue_seen.load(std::memory_order_relaxed) && continue_seen.exchange(false))
        resume_after_stop();
    if (resize_seen.load(std::memory_order_relaxed) && resize_seen.exchange(false)) handle_resize();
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
        resizeterm(rows_, columns_);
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
    reset_prog_mode();
    put_capability(out_, enter_alternate_screen_);
    // The restore on stopping left the attributes off: let ncurses know, the
    // long way, so it sends them all again.
    std::string discarded;
    output_sink = &discarded;
    const short pair = depth_ == ColourDepth::MONO ? 0 : 1;
    vid_puts(A_BOLD | (pair != 0 ? COLOR_PAIR(pair) : 0), pair, nullptr, collect_byte);
    output_sink = &out_;
    vid_puts(A_NORMAL, 0, nullptr, collect_byte);
    look_ = UNKNOWN;
    at_row_ = at_column_ = UNKNOWN;
    // ...and that the cursor shows again.
    write_out();
    curs_set(1);
    cursor_shown_ = 1;
    handle_resize();
}

// --- Showing the model.

void TerminalSession::paint() {
    dirty_ = false;
    last_flush_ms_ = coarse_monotonic_ms();
    if (too_small_ || dead_) return;
    const VideoState& state = video();
    const bool cursor_on = cursor_visible(state) && state.cursor_row >= 0 &&
                           state.cursor_row < SCREEN_ROWS && state.cursor_column >= 0 &&
                           state.cursor_column < SCREEN_COLUMNS;
    if (!cursor_on) show_cursor(false);
    if (state.bright_backgrounds != shown_bright_) repaint_all_ = true;
    if (repaint_all_) start_repaint();

    const bool corner_scrolls =
        bottom_right_scrolls_ && rows_ == SCREEN_ROWS && columns_ == SCREEN_COLUMNS;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            const int offset = video_offset(0, row, column);
            const std::uint8_t character = state.memory[offset];
            const std::uint8_t attribute = state.memory[offset + 1];
            const int cell = character | attribute << 8;
            int& shown = shown_[row * SCREEN_COLUMNS + column];
            if (shown == cell) continue;
            shown = cell;
            // Writing there would scroll the whole screen up a line.
            if (corner_scrolls && row == SCREEN_LAST_ROW && column == SCREEN_LAST_COLUMN) continue;
            const Glyph& glyph = glyphs_[character];
            move_to(row, column);
            set_look(attribute, glyph.acs);
            out_.append(glyph.bytes.data(), glyph.length);
            // At the last column the terminal may wrap or wait to: no longer known.
            if (++at_column_ >= columns_) at_row_ = at_column_ = UNKNOWN;
        }
    }
    if (cursor_on) move_to(state.cursor_row, state.cursor_column);
    write_out();
    if (cursor_on) show_cursor(true);
}

void TerminalSession::start_repaint() {
    const VideoState& state = video();
    repaint_all_ = false;
    shown_bright_ = state.bright_backgrounds;
    // Clear to the commonest blank, so those cells cost nothing: possible where the
    // terminal clears in the current background colour, or where there is none.
    std::array<int, 256> blanks{};
    for (int cell = 0; cell < PAGE_CELLS; ++cell) {
        if (state.memory[cell * 2] == BLANK_CHARACTER) ++blanks[state.memory[cell * 2 + 1]];
    }
    int fill = UNKNOWN;
    for (int attribute = 0; attribute < 256; ++attribute) {
        const TerminalLook look =
            terminal_look(static_cast<std::uint8_t>(attribute), shown_bright_, depth_);
        const bool clears_to =
            !look.reverse && !look.blink && (depth_ == ColourDepth::MONO || back_colour_erase_);
        if (clears_to && blanks[attribute] > 0 && (fill < 0 || blanks[attribute] > blanks[fill]))
            fill = attribute;
    }
    set_look(fill >= 0 ? static_cast<std::uint8_t>(fill) : DEFAULT_ATTRIBUTE, false);
    if (clear_ != nullptr) {
        put_capability(out_, clear_);
        at_row_ = at_column_ = 0;
    }
    shown_.fill(fill >= 0 && clear_ != nullptr ? BLANK_CHARACTER | fill << 8 : UNKNOWN);
}

void TerminalSession::show_size_notice() {
    too_small_ = true;
    repaint_all_ = true;
    shown_.fill(UNKNOWN);
    if (dead_) return;
    show_cursor(false);
    set_look(DEFAULT_ATTRIBUTE, false);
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

// ncurses keeps what the terminal's attributes are between flushes, so only
// changes are sent, never a reset after each flush as its refresh() does.
void TerminalSession::set_look(std::uint8_t attribute, bool acs) {
    const int key = attribute | (acs ? 1 << 8 : 0) | (shown_bright_ ? 1 << 9 : 0);
    if (key == look_) return;
    look_ = key;
    const TerminalLook look = terminal_look(attribute, shown_bright_, depth_);
    attr_t attributes = A_NORMAL;
    if (look.bold) attributes |= A_BOLD;
    if (look.blink) attributes |= A_BLINK;
    if (look.reverse) attributes |= A_REVERSE;
    if (acs) attributes |= A_ALTCHARSET;
    // The pair inside the attributes too: without it ncurses takes any colour
    // change for a return to normal and resets everything first.
    if (depth_ != ColourDepth::MONO) attributes |= COLOR_PAIR(look.pair);
    output_sink = &out_;
    vid_puts(attributes, static_cast<short>(look.pair), nullptr, collect_byte);
}

void TerminalSession::show_cursor(bool on) {
    if (cursor_shown_ == (on ? 1 : 0) || dead_) return;
    write_out();  // curs_set writes at once
    curs_set(on ? 1 : 0);
    cursor_shown_ = on ? 1 : 0;
}

void TerminalSession::write_out() {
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
    if (decoded_.empty()) return;
    if (too_small_) {
        // Nothing may be done unseen.
        decoded_.clear();
        bell();
        return;
    }
    keys_.insert(keys_.end(), decoded_.begin(), decoded_.end());
    decoded_.clear();
}

void TerminalSession::input_ended() {
    input_closed_ = true;
    end_program(INPUT_ENDED_STATUS);
}

// --- The Backend operations.

void TerminalSession::changed() {
    handle_events();
    dirty_ = true;
    if (coarse_monotonic_ms() - last_flush_ms_ >= FLUSH_INTERVAL_MS) paint();
}

void TerminalSession::flush() {
    handle_events();
    paint();
}

bool TerminalSession::key_waiting() {
    handle_events();
    if (dirty_ && coarse_monotonic_ms() - last_flush_ms_ >= FLUSH_INTERVAL_MS) paint();
    if (keys_.empty() && !input_closed_) {
        pollfd input{in_fd_, POLLIN, 0};
        if (poll(&input, 1, 0) > 0) take_input(input.revents);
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
    handle_events();
    paint();
    while (keys_.empty()) {
        if (input_closed_) end_program(INPUT_ENDED_STATUS);
        // Infinite unless a lone ESC or a cut-off sequence waits to be settled.
        const int timeout = decoder_.timeout_ms(monotonic_ms());
        pollfd sources[2] = {{in_fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
        const int ready = poll(sources, 2, timeout);
        if (ready < 0 && errno != EINTR && errno != EAGAIN) input_ended();
        if (ready > 0 && sources[1].revents != 0) drain_wake_pipe();
        handle_events();
        if (ready > 0 && sources[0].revents != 0) take_input(sources[0].revents);
        settle_keys();
    }
}

void TerminalSession::bell() {
    if (dead_) return;
    write_out();
    beep();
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

// ncurses keeps one block from its first newterm to the end of the process: not
// ours to free, so sanitized builds are told it is no leak.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:new_prescr\n";
}
