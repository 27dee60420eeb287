/*
 * Runs a program on a pseudo-terminal, feeds what it prints to a libvterm screen, and lets a test
 * send keys, wait for text and inspect cells, colours and terminal modes. start() must come first;
 * it forks the child and learns through a pipe whether the exec worked. After that pump() does the
 * work: one poll, then the terminal is read, queued input written, stderr read and the child's end
 * checked. The waiting methods call pump() until their condition or deadline, and nothing runs in
 * the background, so the screen changes only inside such calls. Two free functions run programs on
 * plain pipes instead, without a terminal.
 */
#include "support/pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* DEFAULT_PATH = "/usr/local/bin:/usr/bin:/bin";
// Passed through so a sanitizer build behaves the same inside the terminal.
// The sanitizers' settings, and the job count a sanitizer's run gives every
// program it starts.
constexpr const char* INHERITED[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS",
                                     "DISKWRANGLER_JOBS"};
// After the child ends its last bytes may still be on their way through the
// pty; they have arrived once the master stays quiet this long.
constexpr int SETTLE_MS = 50;
// Upper bound on the draining in reap(): a surviving descendant that keeps printing would
// otherwise never leave the quiet gap that ends it.
constexpr int LAST_OUTPUT_MS = 2000;

// ANSI colour order to PC colour order.
constexpr int ANSI_TO_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Maps a cell's colour to PC order, keeping the bright bit: ANSI index 1 becomes 4, and index 9
// becomes 4 + 8 = 12. The default colour is asked for first, so it is never reported as a number.
int pc_colour(const VTermColor& colour, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
        return COLOUR_DEFAULT;
    }
    // RGB colours and palette entries above 15 have no PC number; rgb_colour() still tells the RGB
    // ones apart.
    if (!VTERM_COLOR_IS_INDEXED(&colour) || colour.indexed.idx > 15) return COLOUR_OTHER;
    int index = colour.indexed.idx;
    return ANSI_TO_PC[index & 7] + (index & 8);
}

// libvterm reads an RGB colour only as 38:2:R:G:B; the form with an empty
// colour space that xterm-direct sends (38:2::R:G:B) it would read one field
// off, red from the empty one. An escape sequence cut by the end of a read is
// held until its final byte has come.
std::string vterm_readable(std::string& unfinished, const std::string& bytes) {
    // The tail held back by the previous read goes in front, so a sequence split between two reads
    // is seen whole.
    std::string text = unfinished + bytes;
    unfinished.clear();
    // Only the last ESC can begin a sequence that is still open at the end of the text.
    const std::size_t escape = text.rfind('\x1b');
    if (escape != std::string::npos) {
        bool finished = false;
        // Starts behind the ESC and the '[', because '[' itself lies in the range of final bytes
        // and would end the search at once.
        for (std::size_t at = escape + 2; at < text.size() && !finished; ++at) {
            const auto b = static_cast<unsigned char>(text[at]);
            finished = b >= 0x40 && b <= 0x7E;
        }
        // An ESC as the very last byte counts as a possible CSI, since its '[' may come with the
        // next read.
        const bool csi = escape + 1 >= text.size() || text[escape + 1] == '[';
        if (csi && !finished) {
            unfinished = text.substr(escape);
            text.resize(escape);
        }
    }
    for (const char* form : {"38:2::", "48:2::"}) {
        // The search goes on one character further after each hit, so a single SGR sequence that
        // sets both foreground and background has both repaired.
        for (std::size_t at = text.find(form); at != std::string::npos;
             at = text.find(form, at + 1)) {
            // Inside a CSI only, never in text that happens to read so.
            if (at > 0 && (text[at - 1] == '[' || text[at - 1] == ';')) text.erase(at + 4, 1);
        }
    }
    return text;
}

// Packs the colour as 0xRRGGBB: red 255, green 128, blue 0 gives 0xFF8000. The -1 for other kinds
// of colour cannot collide with a packed value, black being 0.
int rgb_colour(const VTermColor& colour) {
    if (!VTERM_COLOR_IS_RGB(&colour)) return -1;
    return colour.rgb.red << 16 | colour.rgb.green << 8 | colour.rgb.blue;
}

// Encodes by range, six bits to each continuation byte. U+2554 takes the three-byte branch and
// becomes E2 95 94.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// One code point, or -1 when text is not exactly one UTF-8 character.
long single_code_point(std::string_view text) {
    if (text.empty()) return -1;
    auto lead = static_cast<unsigned char>(text[0]);
    // The lead byte fixes the length. A continuation byte (0x80 to 0xBF) in first place gives 0
    // and is refused, as is text longer or shorter than the length announced.
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || text.size() != length) return -1;
    if (length == 1) return lead;
    // Masks off the length marker of the lead byte: 0x1F remains for two bytes, 0x0F for three,
    // 0x07 for four.
    long c = lead & (0x3F >> (length - 1));
    for (size_t i = 1; i < length; ++i)
        c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return c;
}

// Names are matched exactly and with case by send_key(), after the modifier prefixes have been
// taken off.
struct NamedKey {
    std::string_view name;
    VTermKey key;
};
constexpr NamedKey NAMED_KEYS[] = {
    {"Enter", VTERM_KEY_ENTER}, {"Tab", VTERM_KEY_TAB},       {"Backspace", VTERM_KEY_BACKSPACE},
    {"Esc", VTERM_KEY_ESCAPE},  {"Up", VTERM_KEY_UP},         {"Down", VTERM_KEY_DOWN},
    {"Left", VTERM_KEY_LEFT},   {"Right", VTERM_KEY_RIGHT},   {"Ins", VTERM_KEY_INS},
    {"Del", VTERM_KEY_DEL},     {"Home", VTERM_KEY_HOME},     {"End", VTERM_KEY_END},
    {"PgUp", VTERM_KEY_PAGEUP}, {"PgDn", VTERM_KEY_PAGEDOWN},
};

struct ModifierPrefix {
    std::string_view prefix;
    int modifier;
};
constexpr ModifierPrefix MODIFIER_PREFIXES[] = {
    {"Shift-", VTERM_MOD_SHIFT},
    {"Ctrl-", VTERM_MOD_CTRL},
    {"Alt-", VTERM_MOD_ALT},
};

// The pointer to member lets one table cover the input, output, control and local flag words of
// termios.
struct ModeFlag {
    const char* name;
    tcflag_t termios::*field;
    tcflag_t mask;
};
constexpr ModeFlag MODE_FLAGS[] = {
    {"ICANON", &termios::c_lflag, ICANON}, {"ECHO", &termios::c_lflag, ECHO},
    {"ECHOE", &termios::c_lflag, ECHOE},   {"ECHOK", &termios::c_lflag, ECHOK},
    {"ISIG", &termios::c_lflag, ISIG},     {"IEXTEN", &termios::c_lflag, IEXTEN},
    {"ICRNL", &termios::c_iflag, ICRNL},   {"INLCR", &termios::c_iflag, INLCR},
    {"IGNCR", &termios::c_iflag, IGNCR},   {"IXON", &termios::c_iflag, IXON},
    {"ISTRIP", &termios::c_iflag, ISTRIP}, {"OPOST", &termios::c_oflag, OPOST},
    {"ONLCR", &termios::c_oflag, ONLCR},   {"CSIZE", &termios::c_cflag, CSIZE},
    {"PARENB", &termios::c_cflag, PARENB},
};

// Builds the environment from nothing rather than from the test runner's, so a run does not depend
// on the user's shell. Later sources win: fixed defaults, then the inherited names, then the
// overrides.
std::vector<std::string> child_environment(const PtyEnvironment& overrides, const fs::path& home) {
    PtyEnvironment env{{"TERM", "xterm-256color"},
                       {"LANG", "C.UTF-8"},
                       {"LC_ALL", "C.UTF-8"},
                       {"HOME", home.string()},
                       {"PATH", DEFAULT_PATH}};
    for (const char* name : INHERITED) {
        if (const char* value = std::getenv(name)) env[name] = value;
    }
    for (const auto& [name, value] : overrides)
        env[name] = value;
    std::vector<std::string> result;
    for (const auto& [name, value] : env) {
        // An override without a value removes the variable, which is how a test runs the program
        // without TERM, for example.
        if (value) result.push_back(name + "=" + *value);
    }
    return result;
}

// The pointers lead into the strings' own buffers, so the vector passed in must stay alive and
// unchanged until the exec. The closing null is the end mark execve() needs.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// What the child reports through the close-on-exec pipe when it cannot exec.
struct ChildFailure {
    int step;
    int error;
};
// Indexed by the step number that exec_child() passes to child_fail(); the two must be kept in the
// same order.
constexpr const char* CHILD_STEPS[] = {"setsid", "TIOCSCTTY", "dup2", "chdir", "execve"};

[[noreturn]] void child_fail(int report_fd, int step) {
    // errno is taken before the write, which could change it.
    ChildFailure failure{step, errno};
    ssize_t ignored = write(report_fd, &failure, sizeof failure);
    (void)ignored;
    // _exit() rather than exit(): the forked copy must not run the test process's exit handlers or
    // flush its buffered output a second time.
    _exit(127);
}

// In the child, between fork and exec: only system calls.
[[noreturn]] void exec_child(char* const argv[], char* const envp[], const char* work_dir,
                             int in_fd, int out_fd, int err_fd, int terminal_fd, int report_fd) {
    // Has to come before TIOCSCTTY, as only a session leader can take a controlling terminal. It
    // also makes the child the leader of a process group with its own pid, which the destructor
    // relies on to kill the whole group.
    if (setsid() < 0) child_fail(report_fd, 0);
    // A terminal_fd of -1 skips this step, and the program then has no controlling terminal at
    // all; run_piped() uses that.
    if (terminal_fd >= 0 && ioctl(terminal_fd, TIOCSCTTY, 0) < 0) child_fail(report_fd, 1);
    // The copies made by dup2() do not carry the close-on-exec flag, so 0, 1 and 2 survive the
    // exec while the descriptors they came from are closed by it.
    if (dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) {
        child_fail(report_fd, 2);
    }
    if (chdir(work_dir) < 0) child_fail(report_fd, 3);
    // Whatever the test process ignores or blocks, the program starts clean.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig)
        ::signal(sig, SIG_DFL);
    // Stray descriptors from the test runner must not reach the program.
    syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
    // Returns only on failure, so the line after it needs no test.
    execve(argv[0], argv, envp);
    child_fail(report_fd, 4);
}

// Empty when the exec succeeded, else what went wrong.
std::string exec_result(int report_fd, const std::string& program) {
    // Blocks until the child has reported a failure or the exec has closed the child's end of the
    // pipe. The caller must have closed its own write end first, or the end of file would never
    // come.
    ChildFailure failure{};
    ssize_t got;
    do {
        got = read(report_fd, &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    // End of file without a record means that the exec took place.
    if (got != static_cast<ssize_t>(sizeof failure)) return {};
    return std::string(CHILD_STEPS[failure.step]) + " for " + program + ": " +
           std::strerror(failure.error);
}

// Negative where the kernel does not offer the call; pump() then falls back to short waits.
int open_pidfd(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Expects the status of a child that has ended. The waitpid() calls here do not ask for stopped
// children, so what is not an exit is a signal.
ExitStatus decode_wait_status(int wait_status) {
    if (WIFEXITED(wait_status)) return ExitStatus::exited(WEXITSTATUS(wait_status));
    return ExitStatus::signalled(WTERMSIG(wait_status));
}

// Resetting the descriptor to -1 makes a second call harmless and marks the stream as closed for
// the code that tests it.
void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Never below 0, because poll() takes a negative timeout as waiting without end.
int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// Reads what is there; false at end of file or on an error.
bool read_available(int fd, std::string& into) {
    char buffer[65536];
    // Reads until the descriptor is empty, so it must be non-blocking; on a blocking one the read
    // after the last byte would hang.
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        // EAGAIN means drained but still open, hence true.
        return got < 0 && errno == EAGAIN;
    }
}

void make_removable(const fs::path& path) {
    std::error_code ignored;
    // Looks at the link itself and not at its target, so a symbolic link in the tree never leads
    // to permissions being changed outside it.
    if (!fs::is_directory(fs::symlink_status(path, ignored))) return;
    // Comes before the listing, since a directory without read and search permission could not be
    // walked.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const auto& entry : fs::directory_iterator(path, ignored))
        make_removable(entry.path());
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
    switch (status.kind) {
        case ExitStatus::Kind::running:
            return out << "still running";
        case ExitStatus::Kind::exited:
            return out << "exit status " << status.value;
        case ExitStatus::Kind::signalled:
            return out << "killed by signal " << status.value << " (" << strsignal(status.value)
                       << ")";
    }
    return out;
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "dw_pty_XXXXXX").string();
    // mkdtemp() replaces the X's in place, so pattern holds the real name afterwards.
    if (!mkdtemp(pattern.data())) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests may leave directories without write permission, whose entries remove_all() could not
    // delete.
    make_removable(path_);
    fs::remove_all(path_, ignored);
}

// Functions in the form libvterm's C interface wants; user is the session given when they were
// registered. As a nested type it can reach the session's private members.
struct PtySession::Callbacks {
    static int settermprop(VTermProp prop, VTermValue* value, void* user) {
        auto* session = static_cast<PtySession*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) session->cursor_visible_ = value->boolean;
        if (prop == VTERM_PROP_ALTSCREEN) session->alt_screen_ = value->boolean;
        return 1;
    }
    // The terminal's answers to queries and its keys go back to the child.
    static void output(const char* bytes, size_t length, void* user) {
        // Only queues the bytes. The callers of libvterm write them out once it has returned.
        static_cast<PtySession*>(user)->to_child_.append(bytes, length);
    }
};

// The sizes are read from options_, not from the parameter, which has been moved from by then.
PtySession::PtySession(PtyOptions options)
    : options_(std::move(options)), rows_(options_.rows), cols_(options_.cols) {
    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &Callbacks::output, this);
    screen_ = vterm_obtain_screen(vt_);
    // Without this libvterm ignores the switch to the alternate screen, and alt_screen_ would not
    // follow the program.
    vterm_screen_enable_altscreen(screen_, 1);
    // Static because libvterm keeps the pointer and not a copy.
    static const VTermScreenCallbacks callbacks = {
        .damage = nullptr,
        .moverect = nullptr,
        .movecursor = nullptr,
        .settermprop = &Callbacks::settermprop,
        .bell = nullptr,
        .resize = nullptr,
        .sb_pushline = nullptr,
        .sb_popline = nullptr,
    };
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // Comes after the callbacks are set, so the initial properties, such as the visible cursor,
    // reach settermprop().
    vterm_screen_reset(screen_, 1);
}

PtySession::~PtySession() {
    // A child that has already been reaped is left alone: its pid may belong to another process by
    // now.
    if (pid_ > 0 && status_.kind == ExitStatus::Kind::running) {
        // The negative pid addresses the whole process group, so helpers started by the program
        // end too. The second kill covers the child by itself.
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        int wait_status;
        while (waitpid(pid_, &wait_status, 0) < 0 && errno == EINTR) {
        }
    }
    close_fd(master_);
    close_fd(slave_);
    close_fd(stderr_fd_);
    close_fd(pidfd_);
    vterm_free(vt_);
}

bool PtySession::start() {
    // Also true after a failed exec, where pid_ stays set: a session object is good for one child.
    if (pid_ > 0) {
        error_ = "already started";
        return false;
    }
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(cols_);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) < 0) {
        error_ = std::string("openpty: ") + std::strerror(errno);
        return false;
    }
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    // Non-blocking, because read_available() reads until EAGAIN and write_pending() must not hang
    // on a full terminal.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // The baseline for termios_diff(), taken before the program can change a mode. The session
    // keeps its slave end open, so the modes can still be queried when the program is gone.
    tcgetattr(slave_, &termios_before_);

    int in_fd = slave_;
    if (!options_.stdin_path.empty()) {
        in_fd = open(options_.stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (in_fd < 0) {
            error_ = "open " + options_.stdin_path + ": " + std::strerror(errno);
            return false;
        }
    }
    int err_pipe[2] = {-1, -1};
    if (options_.capture_stderr && pipe2(err_pipe, O_CLOEXEC) < 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        if (in_fd != slave_) close(in_fd);
        return false;
    }
    int report[2];
    // Close-on-exec is what makes this pipe work: a successful exec closes the child's end and so
    // reports success without a byte.
    if (pipe2(report, O_CLOEXEC) < 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        if (in_fd != slave_) close(in_fd);
        close_fd(err_pipe[0]);
        close_fd(err_pipe[1]);
        return false;
    }

    // All strings and pointer arrays are built before the fork, since the child must not allocate
    // memory between fork and exec.
    std::vector<std::string> env = child_environment(options_.env, dir());
    std::vector<std::string> args = options_.argv;
    std::vector<char*> argv = c_strings(args);
    std::vector<char*> envp = c_strings(env);
    // A relative work_dir lies within the session's directory; an absolute one replaces it, as the
    // path operator / does.
    fs::path work_dir = options_.work_dir.empty() ? dir() : dir() / options_.work_dir;
    std::string work_dir_text = work_dir.string();
    int err_fd = options_.capture_stderr ? err_pipe[1] : slave_;

    pid_ = fork();
    if (pid_ == 0) {
        exec_child(argv.data(), envp.data(), work_dir_text.c_str(), in_fd, slave_, err_fd, slave_,
                   report[1]);
    }
    // Saved at once, because the close calls that follow may overwrite it.
    int fork_error = errno;
    if (in_fd != slave_) close(in_fd);
    close_fd(err_pipe[1]);
    // Must be closed before exec_result() reads, or the read would wait on the parent's own write
    // end.
    close(report[1]);
    stderr_fd_ = err_pipe[0];
    if (stderr_fd_ >= 0) fcntl(stderr_fd_, F_SETFL, fcntl(stderr_fd_, F_GETFL) | O_NONBLOCK);
    if (pid_ < 0) {
        close(report[0]);
        error_ = std::string("fork: ") + std::strerror(fork_error);
        return false;
    }
    error_ = exec_result(report[0], args.empty() ? "" : args[0]);
    close(report[0]);
    if (!error_.empty()) {
        int wait_status;
        // The child is already on its way out through _exit(), so this wait is short and leaves no
        // zombie.
        waitpid(pid_, &wait_status, 0);
        status_ = decode_wait_status(wait_status);
        return false;
    }
    // The pid cannot have been reused yet, even if the program has already ended, because it has
    // not been waited for.
    pidfd_ = open_pidfd(pid_);
    return true;
}

void PtySession::send(std::string_view bytes) {
    to_child_.append(bytes);
    flush_to_child();
}

// Named and function keys go through libvterm, which picks the bytes by the modes the program has
// set, such as application cursor keys. Single characters are encoded here. An unknown name
// throws, so a misspelt key fails at the send and not as a later timeout.
void PtySession::send_key(std::string_view name) {
    std::string_view base = name;
    int modifier = 0;
    // Prefixes may be combined in any order, so the table is gone through again until none fits:
    // "Ctrl-Alt-x" leaves "x" with both bits.
    for (bool found = true; found;) {
        found = false;
        for (const auto& [prefix, bit] : MODIFIER_PREFIXES) {
            // Something must remain behind the prefix, which keeps "Ctrl--" usable as Ctrl with
            // the minus key.
            if (base.size() > prefix.size() && base.substr(0, prefix.size()) == prefix) {
                modifier |= bit;
                base.remove_prefix(prefix.size());
                found = true;
            }
        }
    }
    VTermKey key = VTERM_KEY_NONE;
    for (const auto& named : NAMED_KEYS) {
        if (named.name == base) key = named.key;
    }
    if (base.size() >= 2 && base[0] == 'F' &&
        base.find_first_not_of("0123456789", 1) == base.npos) {
        int number = std::atoi(std::string(base.substr(1)).c_str());
        // F13 and above leave key unset, and the name is then refused below, as it is not a single
        // character. A lone "F" is the letter.
        if (number >= 1 && number <= 12) key = static_cast<VTermKey>(VTERM_KEY_FUNCTION(number));
    }
    if (key != VTERM_KEY_NONE) {
        vterm_keyboard_key(vt_, key, static_cast<VTermModifier>(modifier));
        flush_to_child();
        return;
    }
    long c = base == "Space" ? ' ' : single_code_point(base);
    if (c < 0) throw std::invalid_argument("unknown key name: " + std::string(name));
    std::string bytes;
    // Alt is sent as an ESC in front of the character, also together with Ctrl.
    if (modifier & VTERM_MOD_ALT) bytes += '\x1b';
    if (modifier & VTERM_MOD_CTRL) {
        // xterm's control characters: Ctrl-A..Ctrl-Z, Ctrl-@ [ \ ] ^ _ and Ctrl-Space.
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        if (c != ' ' && (c < '@' || c > '_')) {
            throw std::invalid_argument("no control character for: " + std::string(name));
        }
        // Keeps the low five bits: Ctrl-C goes from 'c' to 'C' (0x43) to 0x03, and Ctrl-Space
        // (0x20) gives 0.
        bytes += static_cast<char>(c & 0x1F);
    } else {
        // Shift changes only the letters a to z; for other characters the test names the shifted
        // character itself.
        if ((modifier & VTERM_MOD_SHIFT) && c >= 'a' && c <= 'z') c -= 'a' - 'A';
        append_utf8(bytes, static_cast<char32_t>(c));
    }
    send(bytes);
}

void PtySession::resize(int rows, int cols) {
    // Output written for the old size lands on the old-size screen.
    if (master_ >= 0) pump(PtyDuration{0});
    rows_ = rows;
    cols_ = cols;
    // The emulator gets its new size before the program hears of it, so the redraw lands on a
    // screen that already fits.
    vterm_set_size(vt_, rows, cols);
    // Before start() only the sizes are kept; start() opens the terminal with them.
    if (master_ < 0) return;
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    // Setting the size makes the kernel send SIGWINCH to the terminal's foreground process group.
    ioctl(master_, TIOCSWINSZ, &size);
}

void PtySession::signal(int sig) {
    // Goes to the program alone, not its group, and only while it has not been reaped, since the
    // pid could be another process's later.
    if (pid_ > 0 && status_.kind == ExitStatus::Kind::running) kill(pid_, sig);
}

bool PtySession::wait_until(const std::function<bool()>& pred, PtyDuration timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        // Tested before the deadline and the child's state, so a condition that already holds
        // succeeds even with a timeout of 0 or after the program has ended.
        if (pred()) return true;
        // reap() has already read the last output.
        if (pid_ <= 0 || status_.kind != ExitStatus::Kind::running) return false;
        if (Clock::now() >= deadline) return false;
        // Returns as soon as something arrives, so the condition is tested again after each batch
        // of output and not only at the deadline.
        pump(PtyDuration{remaining_ms(deadline)});
    }
}

bool PtySession::wait_for_text(int row, std::string_view text, PtyDuration timeout) {
    return wait_until(
        [&] {
            // A negative row searches the whole screen. Rows are searched one by one, so text that
            // wraps from one row to the next is not found.
            for (int r = 0; r < rows_; ++r) {
                if ((row < 0 || r == row) && row_text_full(r).find(text) != std::string::npos) {
                    return true;
                }
            }
            return false;
        },
        timeout);
}

// On a timeout the result is still "running" and the child is left alive; the destructor ends it.
ExitStatus PtySession::wait_exit(PtyDuration timeout) {
    auto deadline = Clock::now() + timeout;
    while (pid_ > 0 && status_.kind == ExitStatus::Kind::running && Clock::now() < deadline) {
        pump(PtyDuration{remaining_ms(deadline)});
    }
    return status_;
}

// One round of poll and transfer, waiting at most timeout. It may return earlier with nothing
// changed on the screen, so callers loop.
void PtySession::pump(PtyDuration timeout) {
    if (master_ < 0) return;
    pollfd fds[3];
    nfds_t count = 0;
    // POLLOUT is asked for only with input queued: a terminal can nearly always take bytes, and
    // the poll would return at once each time.
    fds[count++] = {master_, static_cast<short>(POLLIN | (to_child_.empty() ? 0 : POLLOUT)), 0};
    int stderr_index = -1;
    if (stderr_fd_ >= 0) {
        stderr_index = static_cast<int>(count);
        fds[count++] = {stderr_fd_, POLLIN, 0};
    }
    bool child_running = pid_ > 0 && status_.kind == ExitStatus::Kind::running;
    // Becomes readable when the child ends. It only wakes the poll; check_child() does the
    // reaping.
    if (pidfd_ >= 0 && child_running) fds[count++] = {pidfd_, POLLIN, 0};
    int wait_ms = static_cast<int>(timeout.count());
    // Without a pidfd the end of the child shows only by asking.
    if (pidfd_ < 0 && child_running) wait_ms = std::min(wait_ms, 20);
    if (poll(fds, count, wait_ms) > 0) {
        if (fds[0].revents & POLLIN) read_terminal();
        if (fds[0].revents & POLLOUT) write_pending();
        // Any event counts, since a closed pipe may show only as a hang-up, and read_stderr() must
        // then see the end of file.
        if (stderr_index >= 0 && fds[stderr_index].revents) read_stderr();
    }
    // Comes after the reads and also after a timeout, so an ended child is noticed either way.
    check_child();
}

void PtySession::read_terminal() {
    std::string bytes;
    read_available(master_, bytes);
    if (bytes.empty()) return;
    // Keeps the bytes as the program sent them, before vterm_readable() alters or holds back any.
    raw_ += bytes;
    bytes = vterm_readable(unfinished_csi_, bytes);
    // Empty when all that came was the start of a sequence, now held in unfinished_csi_.
    if (bytes.empty()) return;
    if (options_.eager_wrap) {
        feed_eager_wrap(bytes);
    } else {
        vterm_input_write(vt_, bytes.data(), bytes.size());
    }
    // Feeding the emulator may have produced answers to the program's queries; they go out now as
    // far as the terminal takes them.
    write_pending();
}

// Imitates a terminal that wraps as soon as the last column is written, where libvterm waits for
// the next character. Bytes are fed one at a time, and a character completed in the last column is
// followed by CR LF. The parsing state lives in members, because a sequence or character may be
// split between reads.
void PtySession::feed_eager_wrap(const std::string& bytes) {
    enum { TEXT, ESCAPE, CSI, STRING, STRING_ESCAPE, INTERMEDIATE };
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        bool glyph_done = false;
        switch (escape_state_) {
            case TEXT:
                if (b == 0x1B) {
                    escape_state_ = ESCAPE;
                } else if (b >= 0x80 && b < 0xC0) {
                    // A continuation byte completes the character only when it is the last one
                    // expected.
                    glyph_done = utf8_left_ > 0 && --utf8_left_ == 0;
                } else if (b >= 0x20 && b != 0x7F) {
                    // The column is taken before the character is written. Afterwards it would
                    // tell nothing: on 80 columns the cursor stands at 79 after a character in
                    // column 78 and also after one in column 79.
                    VTermPos pos;
                    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
                    glyph_column_ = pos.col;
                    // The number of continuation bytes still to come; 0 means that the character
                    // is complete with this byte.
                    utf8_left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
                    glyph_done = utf8_left_ == 0;
                }
                break;
            case ESCAPE:
                escape_state_ = b == '['                                       ? CSI
                                : b == ']' || b == 'P' || b == '_' || b == '^' ? STRING
                                : b >= 0x20 && b <= 0x2F                       ? INTERMEDIATE
                                                                               : TEXT;
                break;
            case CSI:
                if (b >= 0x40 && b <= 0x7E) escape_state_ = TEXT;
                break;
            case STRING:
                // A string such as a window title ends with BEL or with ESC and a backslash. Its
                // text must not count as characters on the screen.
                if (b == 0x07) escape_state_ = TEXT;
                if (b == 0x1B) escape_state_ = STRING_ESCAPE;
                break;
            case STRING_ESCAPE:
                escape_state_ = TEXT;
                break;
            default:
                // Sequences such as ESC ( B: the byte after the intermediates ends them and prints
                // nothing.
                if (b >= 0x30 && b <= 0x7E) escape_state_ = TEXT;
                break;
        }
        vterm_input_write(vt_, &c, 1);
        if (glyph_done && glyph_column_ == cols_ - 1) vterm_input_write(vt_, "\r\n", 2);
    }
}

void PtySession::read_stderr() {
    // Closed at end of file, or each later poll would report the hang-up at once and the waits
    // would spin.
    if (!read_available(stderr_fd_, stderr_)) close_fd(stderr_fd_);
}

void PtySession::write_pending() {
    while (!to_child_.empty()) {
        ssize_t written = write(master_, to_child_.data(), to_child_.size());
        if (written < 0 && errno == EINTR) continue;
        // A full terminal leaves the rest queued; pump() tries again when poll reports room.
        if (written <= 0) return;
        to_child_.erase(0, static_cast<size_t>(written));
    }
}

void PtySession::flush_to_child() {
    if (master_ < 0) {
        // Without a terminal the bytes are dropped, so keys sent before start() do not turn up
        // later.
        to_child_.clear();
        return;
    }
    auto deadline = Clock::now() + PTY_TIMEOUT;
    write_pending();
    // Pumping here also reads output. A program blocked on printing could not get round to reading
    // its input otherwise, and both sides would wait.
    while (!to_child_.empty()) {
        if (Clock::now() >= deadline) {
            // Emptied before the throw, so that a later send does not begin with this stale input.
            to_child_.clear();
            throw std::runtime_error("the program reads no input: could not write to the terminal");
        }
        pump(PtyDuration{remaining_ms(deadline)});
    }
}

void PtySession::check_child() {
    if (pid_ <= 0 || status_.kind != ExitStatus::Kind::running) return;
    int wait_status;
    // WNOHANG returns 0 while the child still runs, and nothing changes then.
    pid_t got = waitpid(pid_, &wait_status, WNOHANG);
    if (got == pid_) reap(wait_status);
}

void PtySession::reap(int wait_status) {
    // Set first: from here on the waiting loops stop, and signal() and the destructor no longer
    // use the pid.
    status_ = decode_wait_status(wait_status);
    close_fd(pidfd_);
    auto deadline = Clock::now() + std::chrono::milliseconds(LAST_OUTPUT_MS);
    for (;;) {
        // Built anew each time round, as read_stderr() may have closed its descriptor.
        pollfd fds[2] = {{master_, POLLIN, 0}, {stderr_fd_, POLLIN, 0}};
        nfds_t count = stderr_fd_ >= 0 ? 2 : 1;
        // Ends after SETTLE_MS without output or at the overall deadline, whichever comes first.
        if (Clock::now() >= deadline || poll(fds, count, SETTLE_MS) <= 0) break;
        if (fds[0].revents & POLLIN) read_terminal();
        if (count == 2 && fds[1].revents) read_stderr();
    }
}

// One space for each blank cell and nothing for the right half of a wide character. The result is
// UTF-8, so an offset in it is not a screen column; cell() is the way to ask by column.
std::string PtySession::row_text_full(int row) const {
    std::string text;
    if (row < 0 || row >= rows_) return text;
    for (int col = 0; col < cols_; ++col) {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
        // The right half of a wide character carries no character of its own.
        if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;
        if (cell.chars[0] == 0) {
            text += ' ';
            continue;
        }
        // A cell may hold a base character followed by combining marks; the list ends at the first
        // 0.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) {
            append_utf8(text, cell.chars[i]);
        }
    }
    return text;
}

std::string PtySession::row_text(int row) const {
    std::string text = row_text_full(row);
    // In an all-blank row nothing is found, and npos + 1 wraps to 0, which erases the whole row.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

ScreenCell PtySession::cell(int row, int col) const {
    ScreenCell result;
    // A position off the screen gives a default cell and no error.
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return result;
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
    if (cell.chars[0] != 0 && cell.chars[0] != static_cast<uint32_t>(-1)) {
        result.ch = cell.chars[0];
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) {
            append_utf8(result.text, cell.chars[i]);
        }
    } else {
        // A blank cell reads as one space, the right half of a wide character as empty text, which
        // is how the two are told apart.
        result.text.assign(cell.chars[0] == 0 ? 1 : 0, ' ');
    }
    result.fg = pc_colour(cell.fg, true);
    result.bg = pc_colour(cell.bg, false);
    result.fg_rgb = rgb_colour(cell.fg);
    result.bg_rgb = rgb_colour(cell.bg);
    result.bold = cell.attrs.bold;
    result.underline = cell.attrs.underline != 0;
    result.blink = cell.attrs.blink;
    result.reverse = cell.attrs.reverse;
    return result;
}

CursorState PtySession::cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return CursorState{pos.row, pos.col, cursor_visible_};
}

// Each cell gives its text and two colour letters, so comparing two snapshots compares characters
// and colours at once. Cursor, bold and the other attributes are not part of it, and all colours
// without a PC number share one letter.
std::vector<std::string> PtySession::snapshot() const {
    std::vector<std::string> screen;
    for (int row = 0; row < rows_; ++row) {
        std::string line;
        for (int col = 0; col < cols_; ++col) {
            const ScreenCell c = cell(row, col);
            // The right half of a wide character becomes a space, so each cell contributes some
            // text before its colours.
            line += c.text.empty() ? " " : c.text;
            // Colours from COLOUR_OTHER up, as letters.
            line += static_cast<char>('a' + c.fg - COLOUR_OTHER);
            line += static_cast<char>('a' + c.bg - COLOUR_OTHER);
        }
        screen.push_back(line);
    }
    return screen;
}

std::string PtySession::dump(bool colours) const {
    std::ostringstream out;
    CursorState at = cursor();
    out << "screen " << rows_ << " x " << cols_ << ", cursor at row " << at.row << " col " << at.col
        << (at.visible ? " shown" : " hidden") << ", alternate screen "
        << (alt_screen_ ? "on" : "off") << ", " << status_ << "\n";
    // One character for each cell, so the colour rows line up with the columns: '.' for the
    // default, '*' for a colour without a PC number, else a hexadecimal digit.
    auto colour_digit = [](int colour) {
        if (colour == COLOUR_DEFAULT) return '.';
        if (colour == COLOUR_OTHER) return '*';
        return "0123456789abcdef"[colour];
    };
    for (int row = 0; row < rows_; ++row) {
        out << std::setw(2) << row << "|" << row_text_full(row) << "|\n";
        if (!colours) continue;
        std::string fg, bg;
        for (int col = 0; col < cols_; ++col) {
            ScreenCell c = cell(row, col);
            fg += colour_digit(c.fg);
            bg += colour_digit(c.bg);
        }
        out << "fg|" << fg << "|\nbg|" << bg << "|\n";
    }
    return out.str();
}

termios PtySession::termios_now() const {
    termios now{};
    // Asked of the session's own slave end. Before start() the result is all zero.
    if (slave_ >= 0) tcgetattr(slave_, &now);
    return now;
}

// Compares only the flags in MODE_FLAGS; control characters and speeds are not looked at. Empty
// means no difference.
std::string PtySession::termios_diff() const {
    termios now = termios_now();
    std::string diff;
    for (const auto& flag : MODE_FLAGS) {
        tcflag_t before = termios_before_.*flag.field & flag.mask;
        tcflag_t after = now.*flag.field & flag.mask;
        if (before == after) continue;
        if (!diff.empty()) diff += ", ";
        diff += flag.name;
        // CSIZE covers several bits that form one value, for which on and off say nothing.
        if (flag.mask == CSIZE) {
            diff += " changed";
        } else {
            diff += before ? " on->off" : " off->on";
        }
    }
    return diff;
}

// Empty when the program left the terminal as it found it, else a list such as "ECHO on->off;
// cursor hidden". Meant for after wait_exit(), when the last output has been read.
std::string PtySession::restore_problems() const {
    std::string problems = termios_diff();
    auto add = [&](const char* problem) {
        if (!problems.empty()) problems += "; ";
        problems += problem;
    };
    if (!cursor_visible_) add("cursor hidden");
    if (alt_screen_) add("alternate screen active");
    return problems;
}

int PtySession::unread_input() const {
    int count = 0;
    // Counts what the terminal holds and the program has not read; bytes still queued in to_child_
    // are not among them.
    if (slave_ >= 0) ioctl(slave_, FIONREAD, &count);
    return count;
}

// Runs a program without a terminal, its input empty and its two outputs collected apart. A
// program that cannot be executed does not throw: the reason goes into err and the status is the
// child's 127.
PipedRun run_piped(const std::vector<std::string>& argv, const PtyEnvironment& env,
                   PtyDuration timeout) {
    PipedRun run;
    // Home and working directory of the program, deleted on return with whatever it wrote there.
    TempDir dir;
    int out_pipe[2], err_pipe[2], report[2];
    if (pipe2(out_pipe, O_CLOEXEC) < 0) throw std::system_error(errno, std::generic_category());
    if (pipe2(err_pipe, O_CLOEXEC) < 0) throw std::system_error(errno, std::generic_category());
    if (pipe2(report, O_CLOEXEC) < 0) throw std::system_error(errno, std::generic_category());
    int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::vector<std::string> environment = child_environment(env, dir.path());
    std::vector<std::string> args = argv;
    std::vector<char*> arg_pointers = c_strings(args);
    std::vector<char*> env_pointers = c_strings(environment);
    std::string work_dir = dir.path().string();

    pid_t pid = fork();
    if (pid == 0) {
        exec_child(arg_pointers.data(), env_pointers.data(), work_dir.c_str(), null_fd, out_pipe[1],
                   err_pipe[1], -1, report[1]);
    }
    close(null_fd);
    // The parent's copies of the write ends must go, or the pipes would never reach end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    close(report[1]);
    if (pid < 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        close(report[0]);
        throw std::system_error(errno, std::generic_category(), "fork");
    }
    std::string failure = exec_result(report[0], args.empty() ? "" : args[0]);
    close(report[0]);
    if (!failure.empty()) run.err = failure;

    int fds[2] = {out_pipe[0], err_pipe[0]};
    std::string* into[2] = {&run.out, &run.err};
    for (int fd : fds)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto deadline = Clock::now() + timeout;
    bool reaped = false;
    int wait_status = 0;
    // Goes on after the child has ended until both pipes are at end of file, so late output is not
    // lost. A descendant that holds a pipe open can delay this only up to the deadline.
    while (Clock::now() < deadline && (!reaped || fds[0] >= 0 || fds[1] >= 0)) {
        pollfd polled[2];
        nfds_t count = 0;
        int which[2];
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0) continue;
            // Remembers which stream a poll slot stands for: with stdout closed, slot 0 is stderr
            // and which[0] is 1.
            which[count] = i;
            polled[count++] = {fds[i], POLLIN, 0};
        }
        // The child's end is not among the polled events, so the wait is capped at 20 ms to ask
        // for it regularly.
        if (poll(polled, count, std::min(20, remaining_ms(deadline))) > 0) {
            for (nfds_t k = 0; k < count; ++k) {
                int i = which[k];
                if (polled[k].revents && !read_available(fds[i], *into[i])) close_fd(fds[i]);
            }
        }
        if (!reaped && waitpid(pid, &wait_status, WNOHANG) == pid) reaped = true;
    }
    for (int& fd : fds)
        close_fd(fd);
    if (reaped) {
        run.status = decode_wait_status(wait_status);
    } else {
        kill(pid, SIGKILL);
        waitpid(pid, &wait_status, 0);
        // Tells the caller that the deadline passed, although the child has been killed and reaped
        // here.
        run.status = ExitStatus::running();
    }
    return run;
}

// Finds a command prefix under which a program cannot set the clock, and proves it by running one
// that way. An empty vector is a success too and means a plain start; nullopt means that no way
// was found, with the reasons gathered in why.
std::optional<std::vector<std::string>> without_clock_rights(std::string& why) {
    const std::vector<std::vector<std::string>> prefixes = {
        {"/usr/bin/setpriv", "--bounding-set=-sys_time", "--inh-caps=-sys_time", "--"},
        {},  // a user who never had the right
    };
    for (const auto& prefix : prefixes) {
        if (!prefix.empty() && !std::filesystem::exists(prefix.front())) {
            why += prefix.front() + " is missing; ";
            continue;
        }
        std::vector<std::string> argv = prefix;
        // grep reads its own status, so the mask is the one left in effect after the prefix and
        // the execs, not the test process's.
        argv.insert(argv.end(), {"/bin/sh", "-c", "grep CapEff /proc/self/status"});
        const PipedRun proof = run_piped(argv);
        const std::size_t at = proof.out.find("CapEff:");
        // Covers a prefix that fails to run as well as one whose output lacks the line; the loop
        // then tries the next.
        if (proof.status != ExitStatus::exited(0) || at == std::string::npos) {
            why += "\"" + (prefix.empty() ? std::string("/bin/sh") : prefix.front()) +
                   "\" did not report capabilities (" + proof.err + "); ";
            continue;
        }
        // Skips the seven characters of "CapEff:"; stoull() passes over the blank that follows and
        // stops at the end of the hexadecimal digits.
        const unsigned long long caps = std::stoull(proof.out.substr(at + 7), nullptr, 16);
        if ((caps >> CAP_SYS_TIME_BIT & 1) == 0) return prefix;
        why += "CAP_SYS_TIME still effective through \"" +
               (prefix.empty() ? std::string("plain start") : prefix.front()) + "\"; ";
    }
    return std::nullopt;
}
