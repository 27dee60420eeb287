// Scale: the engine's walker over trees of 10,000, 100,000 and 1,000,000
// files (100 a directory, 100 directories to a group under the root) and over
// one directory of 100,000 files, each walk in a child process of its own so
// that its peak resident memory is its own, in turns with find -printf over
// the same files; the time per entry at each size shows whether it stays
// flat. Then a COPY of the 100,000-file directory (4 KB files) through the
// real binary's menus in a pseudo-terminal, in turns with
// cp -r --preserve=timestamps. Every tree is made under a temporary directory
// and removed before the next, so only one is on the disk at a time.
//
//   scale_bench [--flat N] [--sizes N,N,...] [--rounds R] [--copy-rounds R]
//
// Goals: the time per entry flat (the largest size within 1.5 times the
// smallest), the walker's peak bounded by the depth and the largest
// directory (the trees' peaks alike, whatever their size), the COPY at most
// 1.2 times cp -r.

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_rounds.h"
#include "engine/walker.h"
#include "menu_runs.h"
#include "platform/dos_drive.h"
#include "records/operation_params.h"

namespace {

using namespace menu_runs;

constexpr long TREE_PER_DIRECTORY = 100, TREE_PER_TOP = 100;
constexpr std::size_t COPY_BYTES = 4096;
constexpr double FLATNESS_GOAL = 1.5;
constexpr double COPY_GOAL = 1.2;
// A loaded machine must not end a long run early.
constexpr PtyDuration RUN_TIMEOUT{1800000};

struct Settings {
    long flat = 100000;
    std::vector<long> sizes{10000, 100000, 1000000};
    int rounds = 5;
    int copy_rounds = 3;
};

bool parse(int argc, char** argv, Settings& settings) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        if (option == "--flat") {
            settings.flat = std::strtol(value, nullptr, 10);
        } else if (option == "--rounds") {
            settings.rounds = std::atoi(value);
        } else if (option == "--copy-rounds") {
            settings.copy_rounds = std::atoi(value);
        } else if (option == "--sizes") {
            settings.sizes.clear();
            for (char* next = nullptr; *value; value = next + (*next == ',' ? 1 : 0)) {
                settings.sizes.push_back(std::strtol(value, &next, 10));
                if (next == value) return false;
            }
        } else {
            return false;
        }
    }
    return argc % 2 == 1;
}

long walked_entries = 0;

int count_entry(const FindRecord&) {
    ++walked_entries;
    return 1;
}

// What a walking child reports back through its pipe.
struct WalkReport {
    double seconds;
    long entries;
    long rss_before_kb;
    long peak_kb;
};

// The walker over root as drive C:, as a SEARCH of "*.*" with subdirectories
// runs it, in a child process: the parent's own peak never enters the figure.
bool walk_in_child(const fs::path& root, WalkReport& report) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        close(fds[0]);
        WalkReport out{-1, 0, 0, 0};
        std::string message;
        if (dos_drives_configure(("C=" + root.string()).c_str(), root.string(), message) == 0) {
            operation.kind = KIND_SEARCH;
            operation.file_pattern = "*.*";
            operation.attribute_mask = 0;
            out.rss_before_kb = status_kb(getpid(), "VmRSS");
            out.seconds = seconds_of([] { walk_tree_with(count_entry); });
            out.entries = walked_entries;
            out.peak_kb = status_kb(getpid(), "VmHWM");
        }
        const bool sent = write(fds[1], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    const bool read_whole = read(fds[0], &report, sizeof report) == sizeof report;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return read_whole && WIFEXITED(status) && WEXITSTATUS(status) == 0 && report.seconds >= 0;
}

struct WalkFigures {
    long files = 0;
    long entries_on_disk = 0;  // files and directories, what find lists
    long walked = 0;           // what the walker handed on
    double walker_s = 0, find_s = 0;
    double walker_peak_mb = 0, walker_rss_before_mb = 0, find_peak_mb = 0;
    double per_entry_us() const { return walker_s * 1e6 / static_cast<double>(entries_on_disk); }
};

bool measure_walk(const fs::path& root, long files, int rounds, WalkFigures& figures) {
    figures.files = files;
    figures.entries_on_disk = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it)
        ++figures.entries_on_disk;
    RoundTimes walker, find, walker_peak, walker_before, find_peak;
    for (int round = 0; round <= rounds; ++round) {  // round 0 warms the caches
        WalkReport report{};
        if (!walk_in_child(root, report)) {
            std::fprintf(stderr, "scale_bench: the walk in the child failed\n");
            return false;
        }
        const CommandResult anchor =
            run_command({"find", root.string(), "-printf", "%p %T@ %s\\n"});
        if (anchor.seconds < 0) return false;
        if (round == 0) continue;
        walker.add(report.seconds);
        walker_peak.add(mb(report.peak_kb));
        walker_before.add(mb(report.rss_before_kb));
        figures.walked = report.entries;
        find.add(anchor.seconds);
        find_peak.add(mb(anchor.peak_kb));
    }
    figures.walker_s = walker.median();
    figures.find_s = find.median();
    figures.walker_peak_mb = walker_peak.median();
    figures.walker_rss_before_mb = walker_before.median();
    figures.find_peak_mb = find_peak.median();
    return true;
}

void print_walk(const char* shape, const WalkFigures& f) {
    std::printf(
        "%-9s %8ld files %8ld entries  walker %8.1f ms %6.3f us/entry (%ld handed on)   find "
        "%8.1f ms %6.3f us/entry   ratio %5.2f   walker peak %6.2f MB (%+.2f MB over its start)   "
        "find peak %5.2f MB\n",
        shape, f.files, f.entries_on_disk, f.walker_s * 1e3, f.per_entry_us(), f.walked,
        f.find_s * 1e3, f.find_s * 1e6 / static_cast<double>(f.entries_on_disk),
        f.walker_s / f.find_s, f.walker_peak_mb, f.walker_peak_mb - f.walker_rss_before_mb,
        f.find_peak_mb);
    std::fflush(stdout);
}

// The COPY of the directory through the menus, in turns with cp -r.
bool measure_copy(const fs::path& work, const fs::path& flat, long files, int rounds) {
    const fs::path d_drive = work / "d", home = work / "home", cp_target = work / "cp";
    fs::create_directories(d_drive);
    fs::create_directories(home);
    PtySession session(program_options(flat, d_drive, home));
    if (!session.start()) return fail(session, session.error());
    if (!wait_for_bar(session)) return false;
    RoundTimes program, anchor, peak;
    for (int round = 0; round < rounds; ++round) {
        if (!run_steps(session, COPY_STEPS)) return false;
        const RunResult run = run_to_end(session, true, RUN_TIMEOUT);
        if (run.seconds < 0) return false;
        if (files_in(d_drive) != files) {
            std::fprintf(stderr, "scale_bench: %ld files copied\n", files_in(d_drive));
            return false;
        }
        empty_directory(d_drive);
        const CommandResult cp =
            run_command({"cp", "-r", "--preserve=timestamps", flat.string(), cp_target.string()});
        if (cp.seconds < 0) return false;
        fs::remove_all(cp_target);
        program.add(run.seconds);
        peak.add(mb(run.peak_kb));
        anchor.add(cp.seconds);
    }
    const double ratio = program.median() / anchor.median();
    std::printf(
        "COPY of %ld files of %zu bytes through the menus: program %7.2f s (peak %5.2f MB)   "
        "cp -r %7.2f s   ratio %5.2f (goal at most %.1f) %s   medians of %d rounds in turns\n",
        files, COPY_BYTES, program.median(), peak.median(), anchor.median(), ratio, COPY_GOAL,
        ratio <= COPY_GOAL ? "met" : "NOT MET", rounds);
    std::fflush(stdout);
    return leave_program(session);
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!parse(argc, argv, settings) || settings.sizes.empty()) {
        std::fprintf(stderr,
                     "usage: scale_bench [--flat N] [--sizes N,N,...] [--rounds R] "
                     "[--copy-rounds R]\n");
        return 2;
    }
    std::printf("walks: medians of %d rounds, the walker and find in turns\n", settings.rounds);

    std::vector<WalkFigures> trees;
    for (const long files : settings.sizes) {
        TempDir work;
        const fs::path root = work.path() / "tree";
        bool built = false;
        const double made = seconds_of(
            [&] { built = make_tree(root, files, TREE_PER_DIRECTORY, TREE_PER_TOP, 0); });
        if (!built) return std::perror("scale_bench: making the tree"), 1;
        std::printf("(a tree of %ld files made in %.1f s)\n", files, made);
        WalkFigures figures;
        if (!measure_walk(root, files, settings.rounds, figures)) return 1;
        print_walk("tree", figures);
        trees.push_back(figures);
    }

    {
        TempDir work;
        const fs::path flat = work.path() / "flat";
        // One group of one directory: every file straight in it.
        if (!make_tree(work.path() / "made", settings.flat, settings.flat, 1, COPY_BYTES))
            return std::perror("scale_bench: making the directory"), 1;
        fs::rename(work.path() / "made" / "Dir0", flat);
        WalkFigures figures;
        if (!measure_walk(flat, settings.flat, settings.rounds, figures)) return 1;
        print_walk("directory", figures);
        if (!measure_copy(work.path(), flat, settings.flat, settings.copy_rounds)) return 1;
    }

    const WalkFigures &smallest = trees.front(), &largest = trees.back();
    const double flatness = largest.per_entry_us() / smallest.per_entry_us();
    std::printf("time per entry, %ld files against %ld: %5.2f times   goal at most %.1f %s\n",
                largest.files, smallest.files, flatness, FLATNESS_GOAL,
                flatness <= FLATNESS_GOAL ? "met" : "NOT MET");
    const double growth = largest.walker_peak_mb - smallest.walker_peak_mb;
    std::printf(
        "walker peak, %ld files against %ld: %+.2f MB   goal: no growth (at most +1.0 MB) %s\n",
        largest.files, smallest.files, growth, growth <= 1.0 ? "met" : "NOT MET");
    return 0;
}
