#pragma once
// What the benchmarks that drive the real binary through its menus share:
// the key scripts of a SEARCH and a COPY, a run answered to its end, the
// program's peak resident memory, and an anchor command's time and peak,
// run directly so that no shell stands in between.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/pty_harness.h"

extern char** environ;

namespace menu_runs {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline constexpr int HELP_ROW = 24;
inline constexpr int BAR_ROW = 2;
inline constexpr int FIRST_RUN_LINE_ROW = 6, RUN_COLUMN = 7, RUN_COLUMNS = 66;
inline constexpr const char* SUMMARY_QUESTION = "Continue? Y/N";
inline constexpr const char* CONFIRM_EACH = " Individual Confirmation of the";
inline constexpr const char* END_HELP = "Press ESC to reselect.";
inline constexpr const char* PAGE_HELP = "Press ESC to terminate.";
// A SEARCH's page pause leaves the help row blank and shows only its box.
inline constexpr int PAGE_BOX_ROW = 22;
inline constexpr const char* PAGE_BOX = "Press any key to continue";
inline constexpr const char* MAIN_BANNER = "DISKWRANGLER Ver. 1.01";
inline constexpr const char* BAR_FIRST_ITEM = "FILE SERVICES";
inline constexpr double KB_PER_MB = 1024.0;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline bool fail(const PtySession& session, std::string_view what) {
    std::fprintf(stderr, "%.*s\n%s", static_cast<int>(what.size()), what.data(),
                 session.dump().c_str());
    return false;
}

inline bool wait_for(PtySession& session, std::string_view text, int row = -1,
                     PtyDuration timeout = PTY_TIMEOUT) {
    if (session.wait_for_text(row, text, timeout)) return true;
    return fail(session, "no \"" + std::string(text) + "\"");
}

inline bool wait_for_bar(PtySession& session) {
    return wait_for(session, MAIN_BANNER, HELP_ROW);
}

// Keys typed in one dialog, and what the next one shows.
struct Step {
    std::vector<const char*> keys;
    const char* shown;
};

// COPY with Include Subdirectories from C:\ ("*.*") to D:\, up to the summary.
inline const std::vector<Step> COPY_STEPS = {
    {{"Enter"}, " LAST CHOICE "},
    {{"c"}, " COPY OPTIONS "},
    {{"i", "F1"}, " COPY FROM "},
    {{"c", "F1"}, "COPY FROM Directory?"},
    {{"Enter"}, "Please enter File/Directory name"},
    {{"Enter"}, " COPY TO "},
    {{"d", "F1"}, "COPY TO Directory?"},
    {{"Enter"}, SUMMARY_QUESTION},
};

// SEARCH with None Of The Above and Include Subdirectories over C:\ ("*.*"):
// every file of the tree is listed.
inline const std::vector<Step> SEARCH_STEPS = {
    {{"Enter"}, " LAST CHOICE "},
    {{"s"}, " SEARCH OPTIONS "},
    {{"n", "i", "F1"}, " PERFORM SEARCH ON "},
    {{"c", "F1"}, "SEARCH operation to be performed on"},
    {{"Enter"}, "Please enter File/Directory name"},
    {{"Enter"}, SUMMARY_QUESTION},
};

inline bool run_steps(PtySession& session, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        for (const char* key : step.keys)
            session.send_key(key);
        if (!wait_for(session, step.shown)) return false;
    }
    return true;
}

// The process's time on a CPU so far, every thread's (the painter's too),
// from the scheduler's account of each: what a run costs the program itself,
// without the waits for the terminal.
inline double cpu_seconds(pid_t pid) {
    unsigned long long nanoseconds = 0;
    std::error_code error;
    for (const fs::directory_entry& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long task_nanoseconds = 0;
        if (in >> task_nanoseconds) nanoseconds += task_nanoseconds;
    }
    return static_cast<double>(nanoseconds) / 1e9;
}

// A field of /proc/<pid>/status in kB, or -1.
inline long status_kb(pid_t pid, std::string_view field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, field.size(), field) == 0 && line.size() > field.size() &&
            line[field.size()] == ':') {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

inline std::string first_run_line(const PtySession& session) {
    std::string text;
    for (int col = RUN_COLUMN; col < RUN_COLUMN + RUN_COLUMNS; ++col)
        text += session.cell(FIRST_RUN_LINE_ROW, col).text;
    return text;
}

struct RunResult {
    double seconds = -1;  // from the Y at the summary to the final pause
    long peak_kb = -1;    // the program's VmHWM at the final pause
    double cpu = 0;       // the program's own CPU time over those seconds
    int pauses = 0;
};

// Y at the summary (and N at the individual confirmation when the operation
// asks it), every page pause answered as soon as a new page shows, then the
// final pause; the peak is read there, while the process still lives, and
// the program is left back on the bar.
inline RunResult run_to_end(PtySession& session, bool asks_confirmation, PtyDuration timeout) {
    RunResult result;
    const double cpu_before = cpu_seconds(session.pid());
    const Clock::time_point start = Clock::now();
    session.send_key("y");
    if (asks_confirmation) {
        if (!wait_for(session, CONFIRM_EACH)) return result;
        session.send_key("n");
    }
    std::string answered_page;
    for (;;) {
        std::string page;
        const bool shown = session.wait_until(
            [&] {
                const std::string help = session.row_text(HELP_ROW);
                if (help.find(END_HELP) != std::string::npos) return true;
                if (help.find(PAGE_HELP) == std::string::npos &&
                    session.row_text(PAGE_BOX_ROW).find(PAGE_BOX) == std::string::npos) {
                    return false;
                }
                page = first_run_line(session);
                return page != answered_page;
            },
            timeout);
        if (!shown) return fail(session, "the run did not end"), result;
        if (session.row_text(HELP_ROW).find(END_HELP) != std::string::npos) break;
        answered_page = page;
        ++result.pauses;
        session.send_key("x");
    }
    const double seconds = seconds_since(start);
    result.cpu = cpu_seconds(session.pid()) - cpu_before;
    result.peak_kb = status_kb(session.pid(), "VmHWM");
    session.send_key("x");
    if (wait_for_bar(session)) result.seconds = seconds;
    return result;
}

// The program on drives C: and D: with its start-up directory in home.
inline PtyOptions program_options(const fs::path& c_drive, const fs::path& d_drive,
                                  const fs::path& home) {
    PtyOptions options;
    options.env["DISKWRANGLER_DRIVES"] =
        "C=" + c_drive.string() + ";D=" + d_drive.string() + ";E=" + home.string();
    options.work_dir = home;
    return options;
}

// ESC and Y on the bar: the program's own way out, status 1.
inline bool leave_program(PtySession& session) {
    session.send_key("Esc");
    if (!wait_for(session, " EXIT DISKWRANGLER? ")) return false;
    session.send_key("y");
    return session.wait_exit() == ExitStatus::exited(1);
}

struct CommandResult {
    double seconds = -1;
    long peak_kb = -1;  // the command's own VmHWM, the last one read before it ended
};

// How often a command's peak is read while it runs: often enough to see the
// last figure of a run of a few milliseconds, seldom enough to cost nothing.
inline constexpr useconds_t PEAK_POLL_US = 200;

// argv run directly, its standard output to /dev/null. The peak is polled
// from /proc rather than taken from wait4: the kernel folds into ru_maxrss
// the peak of the memory the child had before its exec, which is this
// benchmark's own, and that would hide a smaller command's figure.
inline CommandResult run_command(const std::vector<std::string>& argv) {
    CommandResult result;
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (std::string& arg : args)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    // glibc's posix_spawn returns once the child has made its exec: what
    // /proc shows of it from here on is the command's own.
    const int spawned =
        posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0].c_str());
        return result;
    }
    int status = 0;
    long peak = -1;
    for (;;) {
        const long now = status_kb(pid, "VmHWM");
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) break;
        if (ended < 0) return result;
        peak = std::max(peak, now);
        usleep(PEAK_POLL_US);
    }
    result.seconds = seconds_since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0].c_str());
        return result;
    }
    result.peak_kb = peak;
    return result;
}

// A tree of `files` files of `bytes` bytes each, `per_directory` of them in
// each directory, the directories in groups of `per_top`: a top directory
// Dir<n> under root and the rest of its group as its subdirectories, as a
// real tree has depth. Plain system calls, so that a million files take
// seconds, not minutes.
inline bool make_tree(const fs::path& root, long files, long per_directory, long per_top,
                      std::size_t bytes) {
    const std::string block(bytes, 'b');
    for (long first = 0, d = 0; first < files; first += per_directory, ++d) {
        fs::path directory = root / ("Dir" + std::to_string(d / per_top));
        if (d % per_top != 0) directory /= "Sub" + std::to_string(d % per_top);
        fs::create_directories(directory);
        for (long f = first; f < files && f < first + per_directory; ++f) {
            char name[32];
            std::snprintf(name, sizeof name, "F%07ld.Dat", f);
            const int fd = ::open((directory / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0) return false;
            const bool written = block.empty() || ::write(fd, block.data(), block.size()) ==
                                                      static_cast<ssize_t>(block.size());
            ::close(fd);
            if (!written) return false;
        }
    }
    return true;
}

inline long files_in(const fs::path& directory) {
    long count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(directory))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

// Everything inside directory removed, the directory itself kept: the
// running program has it as a drive.
inline void empty_directory(const fs::path& directory) {
    for (const auto& entry : fs::directory_iterator(directory))
        fs::remove_all(entry.path());
}

inline double mb(long kb) {
    return static_cast<double>(kb) / KB_PER_MB;
}

}  // namespace menu_runs
