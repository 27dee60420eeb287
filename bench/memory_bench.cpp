// The real binary's peak resident memory (VmHWM, read at the run's final
// pause) through its menus in a pseudo-terminal: a SEARCH of every file of a
// tree (20 files a directory, the directories 50 to a group as the walker
// benchmark has them: 2,500 directories at 50,000 files), every page pause
// answered as it shows; and a COPY of a tree of 4 KB files (100 a directory,
// as the menu COPY benchmark has them) to an empty drive. Each at 2,000,
// 20,000 and 50,000 files (or the sizes given as arguments), a fresh program
// each round because a peak never comes down, beside find -printf and
// cp -r --preserve=timestamps of the same tree in turns. Goal: under 16 MB,
// and no growth with the number of files.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_rounds.h"
#include "menu_runs.h"

namespace {

using namespace menu_runs;

constexpr int ROUNDS = 3;
constexpr double GOAL_MB = 16.0;
// What "not growing" allows between the smallest and the largest tree: page
// cache and allocator noise, not a record per file.
constexpr double GROWTH_GOAL_MB = 1.0;
constexpr long SEARCH_PER_DIRECTORY = 20, COPY_PER_DIRECTORY = 100, PER_TOP = 50;
constexpr std::size_t SEARCH_BYTES = 100, COPY_BYTES = 4096;
// A loaded machine must not end a long run early.
constexpr PtyDuration RUN_TIMEOUT{600000};

struct Figures {
    RoundTimes program_peak, program_at_bar, anchor_peak, program_seconds, anchor_seconds;
    int pauses = 0;  // of the last run, to show every page was answered
};

// One round of the program: started fresh, the steps, the run to its end.
bool program_round(const fs::path& c_drive, const fs::path& d_drive, const fs::path& home,
                   const std::vector<Step>& steps, bool asks_confirmation, Figures& figures) {
    PtySession session(program_options(c_drive, d_drive, home));
    if (!session.start()) return fail(session, session.error());
    if (!wait_for_bar(session)) return false;
    figures.program_at_bar.add(static_cast<double>(status_kb(session.pid(), "VmHWM")));
    if (!run_steps(session, steps)) return false;
    const RunResult run = run_to_end(session, asks_confirmation, RUN_TIMEOUT);
    if (run.seconds < 0 || run.peak_kb < 0) return false;
    figures.program_peak.add(static_cast<double>(run.peak_kb));
    figures.program_seconds.add(run.seconds);
    figures.pauses = run.pauses;
    return leave_program(session);
}

bool anchor_round(const std::vector<std::string>& argv, Figures& figures) {
    const CommandResult anchor = run_command(argv);
    if (anchor.seconds < 0) return false;
    figures.anchor_peak.add(static_cast<double>(anchor.peak_kb));
    figures.anchor_seconds.add(anchor.seconds);
    return true;
}

void report(const char* label, long files, const char* anchor, const Figures& f) {
    const double peak = f.program_peak.median() / KB_PER_MB;
    std::printf(
        "%-6s %6ld files  program peak %6.2f MB (at the bar %5.2f MB, run %6.2f s, %4d pauses)   "
        "%-6s peak %6.2f MB (%6.2f s)   goal under %.0f MB %s\n",
        label, files, peak, f.program_at_bar.median() / KB_PER_MB, f.program_seconds.median(),
        f.pauses, anchor, f.anchor_peak.median() / KB_PER_MB, f.anchor_seconds.median(), GOAL_MB,
        peak < GOAL_MB ? "met" : "NOT MET");
    std::fflush(stdout);
}

void report_growth(const char* label, const std::vector<long>& sizes,
                   const std::vector<double>& peaks_mb) {
    const double growth = peaks_mb.back() - peaks_mb.front();
    std::printf("%-6s growth from %ld to %ld files: %+.2f MB   goal at most %+.1f MB %s\n", label,
                sizes.front(), sizes.back(), growth, GROWTH_GOAL_MB,
                growth <= GROWTH_GOAL_MB ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::strtol(argv[i], nullptr, 10));
    if (sizes.empty()) sizes = {2000, 20000, 50000};

    std::vector<double> search_peaks, copy_peaks;
    for (const long files : sizes) {
        TempDir tree;
        const fs::path search_tree = tree.path() / "search", copy_tree = tree.path() / "copy",
                       d_drive = tree.path() / "d", home = tree.path() / "home",
                       cp_target = tree.path() / "cp";
        fs::create_directories(d_drive);
        fs::create_directories(home);
        if (!make_tree(search_tree, files, SEARCH_PER_DIRECTORY, PER_TOP, SEARCH_BYTES) ||
            !make_tree(copy_tree, files, COPY_PER_DIRECTORY, PER_TOP, COPY_BYTES)) {
            std::perror("memory_bench: making the trees");
            return 1;
        }

        Figures search, copy;
        for (int round = 0; round < ROUNDS; ++round) {
            if (!program_round(search_tree, d_drive, home, SEARCH_STEPS, false, search)) return 1;
            if (!anchor_round({"find", search_tree.string(), "-printf", "%p %T@ %s\\n"}, search))
                return 1;

            if (!program_round(copy_tree, d_drive, home, COPY_STEPS, true, copy)) return 1;
            if (files_in(d_drive) != files) {
                std::fprintf(stderr, "memory_bench: %ld files copied\n", files_in(d_drive));
                return 1;
            }
            empty_directory(d_drive);
            if (!anchor_round(
                    {"cp", "-r", "--preserve=timestamps", copy_tree.string(), cp_target.string()},
                    copy)) {
                return 1;
            }
            fs::remove_all(cp_target);
        }
        report("SEARCH", files, "find", search);
        report("COPY", files, "cp -r", copy);
        search_peaks.push_back(search.program_peak.median() / KB_PER_MB);
        copy_peaks.push_back(copy.program_peak.median() / KB_PER_MB);
    }
    std::printf("medians of %d rounds, the program and the anchor in turns\n", ROUNDS);
    report_growth("SEARCH", sizes, search_peaks);
    report_growth("COPY", sizes, copy_peaks);
    return 0;
}
