#pragma once
// Runs a program in a pseudo-terminal and reads its screen back the way a
// terminal shows it, through libvterm.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

using PtyDuration = std::chrono::milliseconds;
// Generous: a loaded build machine must never make a correct program fail.
inline constexpr PtyDuration PTY_TIMEOUT{10000};

// Colour numbers a cell reports besides the PC colours 0-15.
inline constexpr int COLOUR_DEFAULT = -1;  // the terminal's own default colour
inline constexpr int COLOUR_OTHER = -2;    // a 256-colour index above 15, or RGB

// How a child ended, or that it has not ended yet.
struct ExitStatus {
    enum class Kind { running, exited, signalled };
    Kind kind = Kind::running;
    int value = 0;  // the exit code, or the signal number

    static ExitStatus running() { return {}; }
    static ExitStatus exited(int code) { return {Kind::exited, code}; }
    static ExitStatus signalled(int sig) { return {Kind::signalled, sig}; }
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

// Variables the child gets on top of TERM=xterm-256color, LANG=LC_ALL=C.UTF-8,
// HOME=<temporary directory> and a standard PATH; nullopt removes a variable.
using PtyEnvironment = std::map<std::string, std::optional<std::string>>;

struct PtyOptions {
    // argv[0] is a path; no PATH search.
    std::vector<std::string> argv{DW_BINARY};
    int rows = 25;
    int cols = 80;
    PtyEnvironment env;
    // Empty: the temporary directory; relative: inside it.
    std::filesystem::path work_dir;
    // Empty: the terminal is stdin; otherwise this file is opened for reading.
    std::string stdin_path;
    // stderr to a pipe (stderr_output()) instead of the terminal.
    bool capture_stderr = false;
    // The terminal wraps as soon as a glyph fills the last column (terminfo's
    // am without xenl), so one in the bottom-right cell scrolls the screen a
    // line; libvterm by itself waits for the next glyph.
    bool eager_wrap = false;
};

struct ScreenCell {
    char32_t ch = U' ';  // first code point; blank cells read as a space
    std::string text;    // the cell's UTF-8, combining marks included
    // PC colour numbers: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
    // 6 brown, 7 light grey, 8-15 their bright forms.
    int fg = COLOUR_DEFAULT;
    int bg = COLOUR_DEFAULT;
    // 0xRRGGBB where the terminal was sent an RGB colour, else -1.
    int fg_rgb = -1;
    int bg_rgb = -1;
    bool bold = false;
    bool underline = false;
    bool blink = false;
    bool reverse = false;
};

struct CursorState {
    int row = 0;
    int col = 0;
    bool visible = true;
};

// A fresh directory under the system's temporary directory, removed with
// everything in it (read-only parts included) on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

class PtySession {
  public:
    // Creates the temporary directory; the program starts with start(), so a
    // test can fill the directory first.
    explicit PtySession(PtyOptions options = {});
    // Kills the child if it still runs, reaps it, closes everything.
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    const std::filesystem::path& dir() const { return dir_.path(); }
    // False when the program could not be started; error() says why.
    bool start();
    const std::string& error() const { return error_; }
    pid_t pid() const { return pid_; }

    // Typed input, written to the terminal as is.
    void send(std::string_view bytes);
    // A key as xterm sends it in the terminal's current modes: "Enter", "Esc",
    // "Tab", "Backspace", "Up", "Down", "Left", "Right", "Home", "End", "PgUp",
    // "PgDn", "Ins", "Del", "F1".."F12", a single character, and these with
    // "Shift-", "Ctrl-", "Alt-" prefixes ("Ctrl-C", "Alt-X", "Shift-Tab").
    // Throws std::invalid_argument for a name it does not know.
    void send_key(std::string_view name);
    // New window size for the terminal and the child (SIGWINCH via TIOCSWINSZ).
    void resize(int rows, int cols);
    void signal(int sig);

    // Reads output until pred() holds; false on timeout, or once the child has
    // ended and its last output could not make pred() hold.
    bool wait_until(const std::function<bool()>& pred, PtyDuration timeout = PTY_TIMEOUT);
    // Waits until row (any row when -1) contains text.
    bool wait_for_text(int row, std::string_view text, PtyDuration timeout = PTY_TIMEOUT);
    // ExitStatus::running() on timeout.
    ExitStatus wait_exit(PtyDuration timeout = PTY_TIMEOUT);
    ExitStatus exit_status() const { return status_; }

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    // The row as UTF-8, trailing blanks removed.
    std::string row_text(int row) const;
    // The row as UTF-8, all columns.
    std::string row_text_full(int row) const;
    ScreenCell cell(int row, int col) const;
    CursorState cursor() const;
    bool alt_screen() const { return alt_screen_; }
    // Every cell's text and colours, a string a row, for comparing whole screens.
    std::vector<std::string> snapshot() const;
    // Every row, numbered, for failure messages; with colours, each row is
    // followed by its foreground and background as hex digits ('.' default,
    // '*' other).
    std::string dump(bool colours = false) const;

    // Everything the child wrote to the terminal.
    const std::string& raw() const { return raw_; }
    const std::string& stderr_output() const { return stderr_; }

    // The terminal's settings before the child started, and now.
    const termios& termios_before() const { return termios_before_; }
    termios termios_now() const;
    // The mode flags that differ from before the start, e.g. "ICANON on->off".
    std::string termios_diff() const;
    // Everything not left as found: mode flags, a hidden cursor, the
    // alternate screen; empty when the terminal is back to normal.
    std::string restore_problems() const;
    // Typed bytes the child left unread.
    int unread_input() const;

  private:
    void pump(PtyDuration timeout);
    void read_terminal();
    void feed_eager_wrap(const std::string& bytes);
    void read_stderr();
    void write_pending();
    void check_child();
    void reap(int wait_status);
    void flush_to_child();

    struct Callbacks;

    PtyOptions options_;
    TempDir dir_;
    std::string error_;
    int rows_;
    int cols_;
    int master_ = -1;
    int slave_ = -1;
    int stderr_fd_ = -1;
    int pidfd_ = -1;
    pid_t pid_ = -1;
    ExitStatus status_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    bool cursor_visible_ = true;
    bool alt_screen_ = false;
    std::string raw_;
    std::string unfinished_csi_;  // held until its final byte comes
    std::string stderr_;
    std::string to_child_;
    int escape_state_ = 0;  // where feed_eager_wrap is inside an escape sequence
    int utf8_left_ = 0;     // continuation bytes the glyph being fed still needs
    int glyph_column_ = 0;  // the column the glyph being fed started at
    termios termios_before_{};
};

// A run with no terminal at all: stdin from /dev/null, stdout and stderr
// captured, no controlling terminal, the same environment as PtySession.
struct PipedRun {
    ExitStatus status;
    std::string out;
    std::string err;
};
PipedRun run_piped(const std::vector<std::string>& argv = {DW_BINARY},
                   const PtyEnvironment& env = {}, PtyDuration timeout = PTY_TIMEOUT);

// The bit of CAP_SYS_TIME in the capability masks of /proc/PID/status.
inline constexpr unsigned CAP_SYS_TIME_BIT = 25;
// A prefix for argv that starts a program without CAP_SYS_TIME, proved by
// starting a shell the same way and reading its effective capabilities;
// nullopt when none is proved, with the reasons in why.
std::optional<std::vector<std::string>> without_clock_rights(std::string& why);
