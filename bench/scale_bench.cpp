// Scale: the engine's walker over trees of 10,000, 100,000 and 1,000,000
// files (100 a directory, 100 directories to a group under the root) and over
// one directory of 100,000 files, each walk in a child process of its own so
// that its peak resident memory is its own, in turns with find -printf over
// the same files; the time per entry at each size shows whether it stays
// flat. This walk takes every entry's status, as a SEARCH of "*.*" does.
// Then, in each tree (10 files among them named NEEDLE<n>.TXT) and in the
// directory (100 of them), a SEARCH of NEEDLE*.TXT with subdirectories
// through the real binary's menus in a pseudo-terminal, in turns with
// find ROOT -iname 'NEEDLE*.TXT'; in the largest tree also with the caches
// dropped before each round of either side, where this process may drop
// them. Then a COPY of the 100,000-file directory (4 KB files) through the
// menus, in turns with cp -r --preserve=timestamps. Every tree is made under
// a temporary directory and removed before the next, so only one is on the
// disk at a time.
//
//   scale_bench [--flat N] [--sizes N,N,...] [--rounds R] [--copy-rounds R]
//               [--search-rounds R] [--cold-rounds R]
//
// Goals: the time per entry flat (the largest size within 1.5 times the
// smallest), the walker's peak bounded by the depth and the largest
// directory (the trees' peaks alike, whatever their size), the SEARCH of the
// largest tree at most 1.1 times find -iname warm and 1.2 times cold, the
// COPY at most 1.2 times cp -r.

#include <fcntl.h>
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
#include "platform/dos/dos_drive.h"
#include "records/operation_params.h"

namespace {

using namespace menu_runs;

constexpr long TREE_PER_DIRECTORY = 100, TREE_PER_TOP = 100;
constexpr std::size_t COPY_BYTES = 4096;
constexpr double FLATNESS_GOAL = 1.5;
constexpr double COPY_GOAL = 1.2;
constexpr int TREE_NEEDLES = 10, FLAT_NEEDLES = 100;
constexpr const char* NEEDLE_PATTERN = "NEEDLE*.TXT";
constexpr double SEARCH_GOAL = 1.1, COLD_SEARCH_GOAL = 1.2;
// A loaded machine must not end a long run early.
constexpr PtyDuration RUN_TIMEOUT{1800000};

struct Settings {
    long flat = 100000;
    std::vector<long> sizes{10000, 100000, 1000000};
    int rounds = 5;
    int copy_rounds = 3;
    int search_rounds = 5;
    int cold_rounds = 3;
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
        } else if (option == "--search-rounds") {
            settings.search_rounds = std::atoi(value);
        } else if (option == "--cold-rounds") {
            settings.cold_rounds = std::atoi(value);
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

// count files NEEDLE<n>.TXT, spread evenly over the directories make_tree
// made for `files` files.
bool add_needles(const fs::path& root, long files, long per_directory, long per_top, int count) {
    const long directories = (files + per_directory - 1) / per_directory;
    for (int k = 0; k < count; ++k) {
        const long d = k * directories / count;
        fs::path directory = root / ("Dir" + std::to_string(d / per_top));
        if (d % per_top != 0) directory /= "Sub" + std::to_string(d % per_top);
        const fs::path name = directory / ("NEEDLE" + std::to_string(k) + ".TXT");
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) return false;
        ::close(fd);
    }
    return true;
}

// The page cache, dentries and inodes dropped, as after a boot; false where
// this process may not.
bool drop_caches() {
    ::sync();
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool dropped = ::write(fd, "3", 1) == 1;
    ::close(fd);
    return dropped;
}

// SEARCH with None Of The Above and Include Subdirectories over C:\, up to
// the file name, which the caller types.
const std::vector<Step>& search_to_name() {
    static const std::vector<Step> steps(SEARCH_STEPS.begin(), SEARCH_STEPS.end() - 1);
    return steps;
}

// A SEARCH of NEEDLE*.TXT over root through the menus, in turns with
// find -iname; cold: the caches dropped before each round of either side.
bool measure_search(const fs::path& work, const fs::path& root, const char* shape, int needles,
                    int rounds, bool cold) {
    const fs::path d_drive = work / "d", home = work / "home";
    fs::create_directories(d_drive);
    fs::create_directories(home);
    const std::vector<std::string> anchor_argv = {"find", root.string(), "-iname", NEEDLE_PATTERN};
    PtySession session(program_options(root, d_drive, home));
    if (!session.start()) return fail(session, session.error());
    if (!wait_for_bar(session)) return false;
    RoundTimes program, anchor;
    int pauses = 0;
    // A warm run's round 0 fills the caches and is not counted.
    for (int round = cold ? 1 : 0; round <= rounds; ++round) {
        if (!run_steps(session, search_to_name())) return false;
        session.send(NEEDLE_PATTERN);
        session.send_key("Enter");
        if (!wait_for(session, SUMMARY_QUESTION)) return false;
        // The summary names the pattern the run will look for.
        if (!wait_for(session, std::string("FILE NAME ") + NEEDLE_PATTERN)) return false;
        if (cold && !drop_caches()) return false;
        const RunResult run = run_to_end(session, false, RUN_TIMEOUT);
        if (run.seconds < 0) return false;
        if (cold && !drop_caches()) return false;
        const CommandResult found = run_command(anchor_argv);
        if (found.seconds < 0) return false;
        if (round == 0) continue;
        program.add(run.seconds);
        anchor.add(found.seconds);
        pauses = run.pauses;
    }
    const double ratio = program.median() / anchor.median();
    const double goal = cold ? COLD_SEARCH_GOAL : SEARCH_GOAL;
    std::printf(
        "SEARCH %s through the menus, %s, %s (%d matches, %d page pauses): program %8.1f ms   "
        "find '%s' -iname '%s' %8.1f ms   ratio %5.2f (goal at most %.1f) %s   medians of %d "
        "rounds in turns\n",
        NEEDLE_PATTERN, shape, cold ? "caches dropped before each round" : "warm", needles, pauses,
        program.median() * 1e3, root.c_str(), NEEDLE_PATTERN, anchor.median() * 1e3, ratio, goal,
        ratio <= goal ? "met" : "NOT MET", rounds);
    std::fflush(stdout);
    return leave_program(session);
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
                     "[--copy-rounds R] [--search-rounds R] [--cold-rounds R]\n");
        return 2;
    }
    std::printf(
        "walks: the walker taking every entry's status (a \"*.*\" SEARCH's walk, in process, "
        "no screen) against find '%%p %%T@ %%s', medians of %d rounds in turns\n",
        settings.rounds);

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
        if (!add_needles(root, files, TREE_PER_DIRECTORY, TREE_PER_TOP, TREE_NEEDLES))
            return std::perror("scale_bench: adding the needles"), 1;
        char shape[64];
        std::snprintf(shape, sizeof shape, "a tree of %ld files", files);
        if (!measure_search(work.path(), root, shape, TREE_NEEDLES, settings.search_rounds, false))
            return 1;
        if (files != settings.sizes.back()) continue;
        if (!drop_caches()) {
            std::printf(
                "SEARCH %s, %s, caches dropped: skipped, this process may not write "
                "/proc/sys/vm/drop_caches\n",
                NEEDLE_PATTERN, shape);
        } else if (!measure_search(work.path(), root, shape, TREE_NEEDLES, settings.cold_rounds,
                                   true)) {
            return 1;
        }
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
        for (int k = 0; k < FLAT_NEEDLES; ++k) {
            const fs::path name = flat / ("NEEDLE" + std::to_string(k) + ".TXT");
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0) return std::perror("scale_bench: adding the needles"), 1;
            ::close(fd);
        }
        char shape[64];
        std::snprintf(shape, sizeof shape, "one directory of %ld files", settings.flat);
        if (!measure_search(work.path(), flat, shape, FLAT_NEEDLES, settings.search_rounds, false))
            return 1;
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
