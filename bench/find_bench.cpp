// Find-first/find-next and the directory walker over a generated tree of
// 50,000 files in 2,500 directories, side by side with find(1) listing the
// same entries with their dates and sizes, in turns, the median of the rounds:
// a walk that takes every entry's status, as a SEARCH of "*.*" does. Then the
// walker with a SEARCH's pattern, NEEDLE*.TXT (10 files of the tree), in
// process and with no screen, beside find -iname.
// Goals: the walker (a file pass and a directory pass per directory) at most
// 1.0 times find's time; one enumeration per directory within 1.5 times; the
// walker with the pattern at most 1.1 times find -iname.

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_rounds.h"
#include "engine/walker.h"
#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_find.h"
#include "records/operation_params.h"

namespace {

namespace fs = std::filesystem;

constexpr int TOP_DIRECTORIES = 50;
constexpr int SUBDIRECTORIES = 49;  // in each top one: 50 + 50 x 49 = 2,500
constexpr int FILES_PER_DIRECTORY = 20;
constexpr int ROUNDS = 9;
constexpr int EVERYTHING = ATTRIBUTE_HIDDEN | ATTRIBUTE_SYSTEM | ATTRIBUTE_DIRECTORY;
constexpr int NEEDLES = 10;  // one in every 250th directory
constexpr const char* NEEDLE_PATTERN = "NEEDLE*.TXT";
constexpr double SEARCH_GOAL = 1.1;

struct Tally {
    long entries = 0;
    std::uint64_t bytes = 0;
    std::uint64_t stamps = 0;  // dates and times are read, not just listed
};

void fill_directory(const fs::path& directory, int seed) {
    for (int i = 0; i < FILES_PER_DIRECTORY; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "File%04d_%02d.Txt", seed, i);
        std::ofstream(directory / name) << std::string(static_cast<std::size_t>(i * 37 % 500), 'x');
    }
}

int generate(const fs::path& root) {
    int directories = 0;
    for (int top = 0; top < TOP_DIRECTORIES; ++top) {
        const fs::path upper = root / ("Dir" + std::to_string(top));
        fs::create_directory(upper);
        fill_directory(upper, directories++);
        for (int sub = 0; sub < SUBDIRECTORIES; ++sub) {
            const fs::path lower = upper / ("sub" + std::to_string(sub));
            fs::create_directory(lower);
            fill_directory(lower, directories++);
            if (directories % (TOP_DIRECTORIES * (SUBDIRECTORIES + 1) / NEEDLES) == 0) {
                std::ofstream(lower / ("Needle" + std::to_string(directories) + ".txt")) << "n";
            }
        }
    }
    return directories;
}

// One enumeration per directory, as a listing of the tree needs.
void walk(Tally& tally) {
    FindRecord record;
    for (int rc = dos_find_first("*.*", EVERYTHING, record); rc == 0; rc = dos_find_next(record)) {
        ++tally.entries;
        tally.bytes += record.size;
        tally.stamps += record.date ^ record.time;
        if ((record.attribute & ATTRIBUTE_DIRECTORY) && !record.is_link &&
            dos_enter_subdirectory(record.name) == 0) {
            walk(tally);
            dos_change_directory("..");
        }
    }
}

Tally walker_tally;

// What the walker hands on, in select_entry's place.
int tally_entry(const FindRecord& record) {
    ++walker_tally.entries;
    walker_tally.bytes += record.size;
    walker_tally.stamps += record.date ^ record.time;
    return 1;
}

// The walker itself, as a SEARCH of the whole tree for "*.*" runs it.
void walk_as_the_walker() {
    walker_tally = Tally{};
    walk_tree_with(tally_entry);
}

}  // namespace

int main() {
    std::string pattern = (fs::temp_directory_path() / "dw_find_bench_XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path root = pattern;
    const int directories = generate(root);
    std::printf("tree: %d directories, %d files and %d needles in %s\n", directories,
                directories * FILES_PER_DIRECTORY, NEEDLES, root.c_str());

    std::string message;
    if (dos_drives_configure(("C=" + root.string()).c_str(), root.string(), message) != 0) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    operation.kind = KIND_SEARCH;
    operation.file_pattern = "*.*";
    operation.attribute_mask = 0;
    const std::string find_command =
        "find '" + root.string() + "' -printf '%p %T@ %s\\n' > /dev/null";

    RoundTimes find_times, walk_times, walker_times;
    Tally tally;
    int find_status = 0;
    for (int round = 0; round <= ROUNDS; ++round) {  // round 0 warms the caches
        const double f = seconds_of([&] { find_status = std::system(find_command.c_str()); });
        const double w = seconds_of([&] {
            tally = Tally{};
            walk(tally);
        });
        const double t = seconds_of(walk_as_the_walker);
        if (round == 0) continue;
        find_times.add(f);
        walk_times.add(w);
        walker_times.add(t);
    }
    const double find_ms = find_times.median() * 1e3;
    const double walk_ratio = walk_times.median() * 1e3 / find_ms;
    const double walker_ratio = walker_times.median() * 1e3 / find_ms;
    std::printf("medians of %d rounds, in turns\n", ROUNDS);
    std::printf("find -printf '%%p %%T@ %%s':   %8.1f ms (status %d)\n", find_ms, find_status);
    std::printf("find-first/find-next walk:  %8.1f ms, %ld entries, %llu bytes\n",
                walk_times.median() * 1e3, tally.entries,
                static_cast<unsigned long long>(tally.bytes));
    std::printf("ratio walk / find:          %8.2f (goal: at most 1.50) %s\n", walk_ratio,
                walk_ratio <= 1.5 ? "met" : "NOT MET");
    std::printf("the walker, both passes:    %8.1f ms, %ld files\n", walker_times.median() * 1e3,
                walker_tally.entries);
    std::printf("ratio walker / find:        %8.2f (goal: at most 1.00) %s\n", walker_ratio,
                walker_ratio <= 1.0 ? "met" : "NOT MET");

    // The walker as a SEARCH of NEEDLE*.TXT runs it, beside find -iname.
    operation.file_pattern = NEEDLE_PATTERN;
    const std::string iname_command =
        "find '" + root.string() + "' -iname '" + NEEDLE_PATTERN + "' > /dev/null";
    // The walker runs in this process and find in one started for it: the
    // start of a process through the shell, timed in the same rounds, is
    // taken off find's figure, so both sides are the walk alone.
    const std::string floor_command = "true";
    RoundTimes iname_times, search_times, floor_times;
    for (int round = 0; round <= ROUNDS; ++round) {
        const double f = seconds_of([&] { find_status = std::system(iname_command.c_str()); });
        const double w = seconds_of(walk_as_the_walker);
        const double t = seconds_of(
            [&] { [[maybe_unused]] const int status = std::system(floor_command.c_str()); });
        if (round == 0) continue;
        iname_times.add(f);
        search_times.add(w);
        floor_times.add(t);
    }
    const double floor_ms = floor_times.median() * 1e3;
    const double iname_ms = iname_times.median() * 1e3;
    const double search_ratio = search_times.median() * 1e3 / std::max(iname_ms - floor_ms, 1e-3);
    std::printf("%s:   %8.1f ms (status %d)\n", iname_command.c_str(), iname_ms, find_status);
    std::printf("%s, a process's start through the shell: %8.1f ms\n", floor_command.c_str(),
                floor_ms);
    std::printf("the walker, %s, in process:   %8.1f ms, %ld files\n", NEEDLE_PATTERN,
                search_times.median() * 1e3, walker_tally.entries);
    std::printf("ratio walker / find -iname less the start: %8.2f (goal: at most %.2f) %s\n",
                search_ratio, SEARCH_GOAL, search_ratio <= SEARCH_GOAL ? "met" : "NOT MET");

    std::string cleanup;
    dos_drives_configure(nullptr, fs::current_path().string(), cleanup);
    fs::remove_all(root);
    return 0;
}
