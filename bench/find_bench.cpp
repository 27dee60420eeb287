// Find-first/find-next over a generated tree of 50,000 files in 2,500
// directories, side by side with find(1) listing the same entries with their
// dates and sizes. Goal: within 1.5 times find's time.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos_drive.h"
#include "platform/dos_find.h"

namespace {

namespace fs = std::filesystem;

constexpr int TOP_DIRECTORIES = 50;
constexpr int SUBDIRECTORIES = 49;  // in each top one: 50 + 50 x 49 = 2,500
constexpr int FILES_PER_DIRECTORY = 20;
constexpr int ROUNDS = 7;
constexpr int EVERYTHING = ATTRIBUTE_HIDDEN | ATTRIBUTE_SYSTEM | ATTRIBUTE_DIRECTORY;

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

// The directory walker's own pattern: a file pass, then a directory pass.
void walk_two_passes(Tally& tally) {
    FindRecord record;
    for (int rc = dos_find_first("*.*", ATTRIBUTE_HIDDEN | ATTRIBUTE_SYSTEM, record); rc == 0;
         rc = dos_find_next(record)) {
        ++tally.entries;
        tally.bytes += record.size;
        tally.stamps += record.date ^ record.time;
    }
    for (int rc = dos_find_first("*.*", EVERYTHING | ATTRIBUTE_READ_ONLY, record); rc == 0;
         rc = dos_find_next(record)) {
        if ((record.attribute & ATTRIBUTE_DIRECTORY) && !record.is_link &&
            dos_enter_subdirectory(record.name) == 0) {
            ++tally.entries;
            walk_two_passes(tally);
            dos_change_directory("..");
        }
    }
}

template <typename Work>
double seconds_of(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
    std::printf("tree: %d directories, %d files in %s\n", directories,
                directories * FILES_PER_DIRECTORY, root.c_str());

    std::string message;
    if (dos_drives_configure(("C=" + root.string()).c_str(), root.string(), message) != 0) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    const std::string find_command =
        "find '" + root.string() + "' -printf '%p %T@ %s\\n' > /dev/null";

    double best_find = 1e9, best_walk = 1e9, best_two = 1e9;
    Tally tally, two;
    int find_status = 0;
    for (int round = 0; round <= ROUNDS; ++round) {  // round 0 warms the caches
        const double f = seconds_of([&] { find_status = std::system(find_command.c_str()); });
        const double w = seconds_of([&] {
            tally = Tally{};
            walk(tally);
        });
        const double t = seconds_of([&] {
            two = Tally{};
            walk_two_passes(two);
        });
        if (round == 0) continue;
        best_find = std::min(best_find, f);
        best_walk = std::min(best_walk, w);
        best_two = std::min(best_two, t);
    }
    std::printf("find -printf '%%p %%T@ %%s':   %8.1f ms (status %d)\n", best_find * 1e3,
                find_status);
    std::printf("find-first/find-next walk:  %8.1f ms, %ld entries, %llu bytes\n", best_walk * 1e3,
                tally.entries, static_cast<unsigned long long>(tally.bytes));
    std::printf("ratio walk / find:          %8.2f (goal: at most 1.50)\n", best_walk / best_find);
    std::printf("walker's two passes:        %8.1f ms, ratio %.2f\n", best_two * 1e3,
                best_two / best_find);

    std::string cleanup;
    dos_drives_configure(nullptr, fs::current_path().string(), cleanup);
    fs::remove_all(root);
    return 0;
}
