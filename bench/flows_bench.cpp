// The real binary in a pseudo-terminal, driven through its menus: a COPY of
// a tree of 2,000 files of 4 KB without confirmation, timed from the Y at the
// summary to the final pause, side by side with cp -r --preserve=timestamps
// of the same tree; then a DELETE of the copies (all in the one target
// directory), every page pause answered as soon as it shows, against rm -r of
// a directory of the same files. Medians of rounds taken in turns with the
// tool. Goal: within 1.2 times each. Then the same COPY again and again over
// its copies, each file made under a temporary name and renamed over its old
// one (what a copy that is complete or absent costs), beside cp -r over its
// own copies, which writes them in place. A DELETE pauses after every page of six
// files for a key: its figure carries those round trips through the terminal,
// so the program's own CPU time is shown beside it, and its time without
// those round trips: less the pauses times the median round trip of one key
// through the same terminal (Right and Left on the bar, from the key sent to
// the highlight seen), measured in the same rounds. What the DELETE must do
// beyond rm (a status a file for its attributes, a log write a file, each page
// written to a terminal and its key waited for) is timed on a CPU clock of its
// own in the same rounds, and its CPU less those calls set beside rm.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_rounds.h"
#include "menu_runs.h"
#include "support/pty_harness.h"

namespace {

using namespace menu_runs;

constexpr int DIRECTORIES = 20;
constexpr int FILES_PER_DIRECTORY = 100;
constexpr int FILES = DIRECTORIES * FILES_PER_DIRECTORY;
constexpr std::size_t FILE_BYTES = 4096;
constexpr int ROUNDS = 9;
constexpr double GOAL = 1.2;
// A loaded machine must not end a long run early.
constexpr PtyDuration RUN_TIMEOUT{120000};

// DELETE with No Attribute Choice in D:\ ("*.*"), up to the summary.
const std::vector<Step> DELETE_STEPS = {
    {{"Enter"}, " LAST CHOICE "},
    {{"d"}, "Do you want to continue? Y/N"},
    {{"y"}, " DELETE OPTIONS "},
    {{"n", "F1"}, " DELETE FROM "},
    {{"d", "F1"}, "DELETE operation to be"},
    {{"Enter"}, "Please enter File/Directory name"},
    {{"Enter"}, SUMMARY_QUESTION},
};

double command_seconds(const std::string& command) {
    const Clock::time_point start = Clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return seconds_since(start);
}

void make_tree(const fs::path& root) {
    const std::string block(FILE_BYTES, 'b');
    for (int d = 0; d < DIRECTORIES; ++d) {
        const fs::path directory = root / ("Dir" + std::to_string(d));
        fs::create_directories(directory);
        for (int f = 0; f < FILES_PER_DIRECTORY; ++f) {
            char name[32];
            std::snprintf(name, sizeof name, "F%02d_%03d.Dat", d, f);
            std::ofstream(directory / name, std::ios::binary) << block;
        }
    }
}

// The rounds of one operation and of the tool beside it.
struct Tally {
    RoundTimes program;
    RoundTimes program_cpu;
    RoundTimes tool;

    void add_program(double seconds, double cpu) {
        program.add(seconds);
        program_cpu.add(cpu);
    }
    void add_tool(double seconds) { tool.add(seconds); }
};

constexpr int BAR_HIGHLIGHT_BG = 7;
constexpr int ROUND_TRIP_PROBES = 20;

// The median time from a key sent to its change seen, on the bar: Right and
// Left in turns, so the highlight ends where it began.
double key_round_trip(PtySession& session) {
    const std::string item = "SYSTEM INFO";
    int column = -1;
    for (int col = 0; col < session.cols() && column < 0; ++col) {
        std::string from;
        for (int c = col; c < session.cols() && from.size() < item.size(); ++c)
            from += session.cell(BAR_ROW, c).text;
        if (from == item) column = col;
    }
    RoundTimes trips;
    for (int probe = 0; probe < ROUND_TRIP_PROBES && column >= 0; ++probe) {
        const bool right = probe % 2 == 0;
        const Clock::time_point start = Clock::now();
        session.send_key(right ? "Right" : "Left");
        if (!session.wait_until(
                [&] { return (session.cell(BAR_ROW, column).bg == BAR_HIGHLIGHT_BG) == right; }))
            return -1;
        trips.add(seconds_since(start));
    }
    return trips.median();
}

// What the calls a complete-or-absent copy and its log add cost a file, on
// the target's file system, timed here in the same rounds: a nameless file
// given its name once whole (O_TMPFILE, its status, linkat) against a plain
// exclusive create, and the file's path written to the log before the file.
struct ExtraCalls {
    RoundTimes nameless, plain, log_path;
};

void time_extra_calls(const fs::path& scratch, ExtraCalls& extra) {
    fs::create_directories(scratch);
    const int at = ::open(scratch.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int log =
        ::open((scratch / "LOG").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (at < 0 || log < 0) return;
    char name[48];
    extra.nameless.add(seconds_of([&] {
        for (int f = 0; f < FILES; ++f) {
            const int fd = ::openat(at, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644);
            struct stat made {};
            ::fstat(fd, &made);
            std::snprintf(name, sizeof name, "N%05d.Dat", f);
            if (::linkat(fd, "", at, name, AT_EMPTY_PATH) != 0) std::perror("linkat");
            ::close(fd);
        }
    }));
    extra.plain.add(seconds_of([&] {
        for (int f = 0; f < FILES; ++f) {
            std::snprintf(name, sizeof name, "P%05d.Dat", f);
            ::close(::openat(at, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        }
    }));
    extra.log_path.add(seconds_of([&] {
        for (int f = 0; f < FILES; ++f) {
            std::snprintf(name, sizeof name, "C:\\Dir%d\\F%02d_%03d.Dat", f / 100, f / 100,
                          f % 100);
            [[maybe_unused]] const ssize_t written = ::write(log, name, std::strlen(name));
        }
    }));
    ::close(log);
    ::close(at);
    fs::remove_all(scratch);
}

// What a DELETE through the menus must do beyond rm's one unlink a file,
// each on this thread's CPU clock in the same rounds: a status of each file
// (its attributes: read-only is refused), the path and outcome to the log (a
// write a file), and each page pause: a page written to a terminal and a key
// waited for, answered at once by a thread reading the other side.
struct DeleteCalls {
    RoundTimes status, log, pages;
};

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

template <typename Work>
double cpu_of(Work work) {
    const double start = thread_cpu_seconds();
    work();
    return thread_cpu_seconds() - start;
}

constexpr int PAGE_BYTES = 56;  // a page's frame as the program writes it: six numbers moved

double page_pauses_cpu(int pauses) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
    const int terminal = ::open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return -1;
    termios raw{};
    tcgetattr(terminal, &raw);
    cfmakeraw(&raw);
    tcsetattr(terminal, TCSANOW, &raw);
    // The user: a key for each page seen.
    std::thread user([&] {
        char page[PAGE_BYTES];
        for (int seen = 0; seen < PAGE_BYTES * pauses;) {
            const ssize_t got = ::read(master, page, sizeof page);
            if (got <= 0) return;
            for (ssize_t at = 0; at < got; ++at) {
                if (++seen % PAGE_BYTES == 0) {
                    [[maybe_unused]] const ssize_t sent = ::write(master, "x", 1);
                }
            }
        }
    });
    const std::string page(PAGE_BYTES, 'p');
    const double cpu = cpu_of([&] {
        for (int pause = 0; pause < pauses; ++pause) {
            [[maybe_unused]] const ssize_t written = ::write(terminal, page.data(), page.size());
            pollfd key{terminal, POLLIN, 0};
            ::poll(&key, 1, -1);
            char answer;
            [[maybe_unused]] const ssize_t got = ::read(terminal, &answer, 1);
        }
    });
    user.join();
    ::close(terminal);
    ::close(master);
    return cpu;
}

void time_delete_calls(const fs::path& doomed, const fs::path& scratch, int pauses,
                       DeleteCalls& calls) {
    fs::create_directories(scratch);
    const int at = ::open(doomed.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int log =
        ::open((scratch / "LOG").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (at < 0 || log < 0) return;
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(doomed))
        names.push_back(entry.path().filename().string());
    calls.status.add(cpu_of([&] {
        for (const std::string& name : names) {
            struct statx status {};
            ::statx(at, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                    &status);
        }
    }));
    calls.log.add(cpu_of([&] {
        for (const std::string& name : names) {
            const std::string line = "\r\nFile deleted!\r\n\r\nD:\\" + name;
            [[maybe_unused]] const ssize_t written = ::write(log, line.data(), line.size());
        }
    }));
    calls.pages.add(page_pauses_cpu(pauses));
    ::close(log);
    ::close(at);
    fs::remove_all(scratch);
}

void report(const char* label, const Tally& tally, const char* tool_name) {
    const double tool = tally.tool.median();
    const double ratio = tally.program.median() / tool;
    std::printf(
        "%-7s program %6.3f s (on a CPU %6.3f s, %4.2f times)   %-6s %6.3f s   ratio %5.2f "
        "(goal %.1f) %s\n",
        label, tally.program.median(), tally.program_cpu.median(),
        tally.program_cpu.median() / tool, tool_name, tool, ratio, GOAL,
        ratio <= GOAL ? "met" : "NOT MET");
}

}  // namespace

int main() {
    TempDir tree;
    const fs::path c_drive = tree.path() / "c", d_drive = tree.path() / "d",
                   home = tree.path() / "home", cp_target = tree.path() / "cp",
                   flat_copy = tree.path() / "flat";
    fs::create_directories(d_drive);
    fs::create_directories(home);
    make_tree(c_drive);

    PtySession session(program_options(c_drive, d_drive, home));
    if (!session.start()) {
        std::fprintf(stderr, "flows_bench: %s\n", session.error().c_str());
        return 1;
    }
    if (!wait_for_bar(session)) return 1;

    Tally copy, remove;
    RoundTimes round_trips, without_trips;
    ExtraCalls extra;
    DeleteCalls delete_calls;
    // A page of six files.
    int pauses = FILES / 6;
    for (int round = 0; round < ROUNDS; ++round) {
        if (!run_steps(session, COPY_STEPS)) return 1;
        const RunResult copied = run_to_end(session, true, RUN_TIMEOUT);
        if (copied.seconds < 0) return 1;
        if (files_in(d_drive) != FILES) {
            std::fprintf(stderr, "flows_bench: %ld files copied\n", files_in(d_drive));
            return 1;
        }
        copy.add_program(copied.seconds, copied.cpu);
        time_extra_calls(tree.path() / "scratch", extra);
        copy.add_tool(command_seconds("cp -r --preserve=timestamps '" + c_drive.string() + "' '" +
                                      cp_target.string() + "'"));
        // What rm -r meets should be what the DELETE meets: the copies all in one directory.
        command_seconds("cp -r --preserve=timestamps '" + d_drive.string() + "' '" +
                        flat_copy.string() + "'");

        time_delete_calls(d_drive, tree.path() / "scratch", pauses, delete_calls);
        if (!run_steps(session, DELETE_STEPS)) return 1;
        const RunResult deleted = run_to_end(session, true, RUN_TIMEOUT);
        if (deleted.seconds < 0) return 1;
        pauses = deleted.pauses;
        if (files_in(d_drive) != 0) {
            std::fprintf(stderr, "flows_bench: %ld files left\n", files_in(d_drive));
            return 1;
        }
        remove.add_program(deleted.seconds, deleted.cpu);
        const double trip = key_round_trip(session);
        if (trip < 0) return 1;
        round_trips.add(trip);
        without_trips.add(deleted.seconds - deleted.pauses * trip);
        remove.add_tool(command_seconds("rm -r '" + flat_copy.string() + "'"));
        fs::remove_all(cp_target);
    }
    // Replacing: the DELETE above runs on copies made fresh, as before.
    Tally replace;
    if (!run_steps(session, COPY_STEPS) || run_to_end(session, true, RUN_TIMEOUT).seconds < 0)
        return 1;
    command_seconds("cp -r --preserve=timestamps '" + c_drive.string() + "' '" +
                    cp_target.string() + "'");
    for (int round = 0; round < ROUNDS; ++round) {
        if (!run_steps(session, COPY_STEPS)) return 1;
        const RunResult replaced = run_to_end(session, true, RUN_TIMEOUT);
        if (replaced.seconds < 0) return 1;
        if (files_in(d_drive) != FILES) {
            std::fprintf(stderr, "flows_bench: %ld files after replacing\n", files_in(d_drive));
            return 1;
        }
        replace.add_program(replaced.seconds, replaced.cpu);
        replace.add_tool(command_seconds("cp -r --preserve=timestamps '" + c_drive.string() +
                                         "/.' '" + cp_target.string() + "'"));
    }

    std::printf("%d files of %zu bytes in %d directories, medians of %d; %d page pauses a DELETE\n",
                FILES, FILE_BYTES, DIRECTORIES, ROUNDS, pauses);
    report("COPY", copy, "cp -r");
    report("DELETE", remove, "rm -r");
    report("REPLACE", replace, "cp -r");
    const double nameless = extra.nameless.median() - extra.plain.median();
    const double log_path = extra.log_path.median();
    const double bare_copy = copy.program.median() - nameless - log_path;
    std::printf(
        "COPY's extra calls: a nameless file and its link instead of a create %6.3f s, "
        "the path to the log before each file %6.3f s\n",
        nameless, log_path);
    std::printf("COPY less those calls %6.3f s, %4.2f times cp -r (goal 1.1) %s\n", bare_copy,
                bare_copy / copy.tool.median(),
                bare_copy / copy.tool.median() <= 1.1 ? "met" : "NOT MET");
    std::printf(
        "DELETE without its %d page pauses' round trips (%.3f ms each): %6.3f s, %4.2f times "
        "rm -r\n",
        pauses, round_trips.median() * 1e3, without_trips.median(),
        without_trips.median() / remove.tool.median());
    const double own_calls =
        delete_calls.status.median() + delete_calls.log.median() + delete_calls.pages.median();
    const double rest = remove.program_cpu.median() - own_calls;
    std::printf(
        "DELETE's own calls on a CPU: a status a file %6.3f s, the log %6.3f s, %d pages shown "
        "and their keys waited for %6.3f s\n",
        delete_calls.status.median(), delete_calls.log.median(), pauses,
        delete_calls.pages.median());
    std::printf("DELETE's CPU less those calls %6.3f s, %4.2f times rm -r (goal 1.2) %s\n", rest,
                rest / remove.tool.median(),
                rest / remove.tool.median() <= GOAL ? "met" : "NOT MET");

    return leave_program(session) ? 0 : 1;
}
