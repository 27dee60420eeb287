// A SEARCH of a tree of 1,000,000 files in 10,100 directories for
// NEEDLE*.TXT (10 files of the tree), the walker in process with one job and
// with several (DISKWRANGLER_JOBS's default, or --jobs), beside the commands a
// user would type for the same job: find -iname and fdfind -u -i -g, each in
// a process of its own, a process's start through the shell timed in the
// same rounds and taken off theirs. Medians of alternating rounds, warm
// cache; then the same on a cold cache where the caches may be dropped; then
// each walk's peak memory in a child of its own.
// Goals: several jobs at most 0.5 times find -iname (warm and cold), at most
// 1.1 times fdfind; memory at most 2 times the one-job walk's peak.
// --files N makes a smaller tree; --rounds N fewer rounds; --sweep times
// the walk alone with 1, 2, 3, 4, 6, 8, 12 and 16 jobs (as many as the CPUs
// the process may use), in turns, the figures DISKWRANGLER_JOBS's default
// was chosen by.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_rounds.h"
#include "engine/walker.h"
#include "platform/base/workers.h"
#include "platform/dos/dos_drive.h"
#include "records/operation_params.h"

namespace {

namespace fs = std::filesystem;

constexpr int TOP_DIRECTORIES = 100;
constexpr int NEEDLES = 10;
constexpr const char* NEEDLE_PATTERN = "NEEDLE*.TXT";
constexpr double FIND_GOAL = 0.5;
constexpr double FD_GOAL = 1.1;
constexpr double MEMORY_GOAL = 2.0;
constexpr const char* DROP_CACHES = "/proc/sys/vm/drop_caches";

long found_files = 0;

int count_found(const FindRecord&) {
    ++found_files;
    return 1;
}

// The walk a SEARCH makes, with the selection's pattern and no screen.
void search_walk(int jobs) {
    set_worker_jobs(jobs);
    found_files = 0;
    walk_tree_with(count_found);
}

// 100 top directories, each with 100 below it, the files spread evenly.
int generate(const fs::path& root, long files) {
    const long directories = TOP_DIRECTORIES * (TOP_DIRECTORIES + 1);
    const long per_directory = std::max(1L, files / directories);
    int made = 0;
    long needle_every = directories / NEEDLES;
    for (int top = 0; top < TOP_DIRECTORIES; ++top) {
        for (int sub = -1; sub < TOP_DIRECTORIES; ++sub) {
            fs::path directory = root / ("Dir" + std::to_string(top));
            if (sub >= 0) directory /= "sub" + std::to_string(sub);
            fs::create_directories(directory);
            const int fd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            for (long i = 0; i < per_directory; ++i) {
                char name[48];
                std::snprintf(name, sizeof name, "File%05d_%03ld.Txt", made, i);
                const int file = ::openat(fd, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (file >= 0) ::close(file);
            }
            if (++made % needle_every == 0) {
                const std::string needle = "Needle" + std::to_string(made) + ".txt";
                const int file = ::openat(fd, needle.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (file >= 0) ::close(file);
            }
            ::close(fd);
        }
    }
    return made;
}

bool have_command(const char* name) {
    return std::system((std::string("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0;
}

// Dropped when this process may: root, and the file there to write.
bool drop_caches() {
    ::sync();
    std::ofstream drop(DROP_CACHES);
    if (!drop) return false;
    drop << "3\n";
    drop.flush();
    return static_cast<bool>(drop);
}

// The peak resident memory of a walk in a child of its own, in KB.
long peak_kb_of_walk(int jobs) {
    const pid_t child = ::fork();
    if (child == 0) {
        search_walk(jobs);
        ::_exit(found_files == NEEDLES ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return -1;
    return usage.ru_maxrss;
}

const char* verdict(bool met) {
    return met ? "met" : "NOT MET";
}

}  // namespace

int main(int argc, char** argv) {
    long files = 1000000;
    int rounds = 7;
    std::string jobs_error;
    int jobs = worker_jobs_from_environment(jobs_error);
    bool sweep = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sweep") == 0) sweep = true;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--files") == 0) files = std::atol(argv[i + 1]);
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--jobs") == 0) jobs = std::atoi(argv[i + 1]);
    }
    if (jobs < 2) jobs = 2;
    std::string pattern = (fs::temp_directory_path() / "dw_search_bench_XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path root = pattern;
    const int directories = generate(root, files);
    std::printf("tree: %d directories, %ld files and %d needles in %s; %d jobs of %d CPUs\n",
                directories, files, NEEDLES, root.c_str(), jobs, usable_cpus());

    std::string message;
    if (dos_drives_configure(("C=" + root.string()).c_str(), root.string(), message) != 0) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    operation.kind = KIND_SEARCH;
    operation.file_pattern = NEEDLE_PATTERN;
    operation.attribute_mask = 0;

    if (sweep) {
        std::vector<int> counts;
        for (const int count : {1, 2, 3, 4, 6, 8, 12, 16}) {
            if (count <= std::max(1, usable_cpus())) counts.push_back(count);
        }
        std::vector<RoundTimes> times(counts.size());
        for (int round = 0; round <= rounds; ++round) {
            for (std::size_t at = 0; at < counts.size(); ++at) {
                const double t = seconds_of([&] { search_walk(counts[at]); });
                if (round > 0) times[at].add(t);
            }
        }
        std::printf("the walk alone, warm cache, medians of %d rounds in turns\n", rounds);
        for (std::size_t at = 0; at < counts.size(); ++at) {
            std::printf("  %2d jobs: %8.1f ms (%.2f times one job's)\n", counts[at],
                        times[at].median() * 1e3, times[at].median() / times[0].median());
        }
        std::string cleanup;
        dos_drives_configure(nullptr, fs::current_path().string(), cleanup);
        fs::remove_all(root);
        return 0;
    }

    const std::string find_command =
        "find '" + root.string() + "' -iname '" + NEEDLE_PATTERN + "' > /dev/null";
    const bool have_fd = have_command("fdfind");
    const std::string fd_command =
        "fdfind -u -i -g '" + std::string(NEEDLE_PATTERN) + "' '" + root.string() + "' > /dev/null";
    const std::string floor_command = "true";

    RoundTimes find_times, fd_times, one_times, many_times, floor_times;
    long one_found = 0, many_found = 0;
    for (int round = 0; round <= rounds; ++round) {  // round 0 warms the caches
        const double f = seconds_of([&] { (void)std::system(find_command.c_str()); });
        const double one = seconds_of([] { search_walk(1); });
        one_found = found_files;
        const double d = have_fd ? seconds_of([&] { (void)std::system(fd_command.c_str()); }) : 0;
        const double many = seconds_of([&] { search_walk(jobs); });
        many_found = found_files;
        const double t = seconds_of([&] { (void)std::system(floor_command.c_str()); });
        if (round == 0) continue;
        find_times.add(f);
        one_times.add(one);
        fd_times.add(d);
        many_times.add(many);
        floor_times.add(t);
    }
    const double floor_ms = floor_times.median() * 1e3;
    const double find_ms = find_times.median() * 1e3 - floor_ms;
    const double one_ms = one_times.median() * 1e3;
    const double many_ms = many_times.median() * 1e3;
    std::printf(
        "warm cache, medians of %d rounds in turns (a process's start, %.1f ms, taken "
        "off each command)\n",
        rounds, floor_ms);
    std::printf("  %s:  %8.1f ms\n", find_command.c_str(), find_ms);
    if (have_fd) {
        std::printf("  %s:  %8.1f ms\n", fd_command.c_str(), fd_times.median() * 1e3 - floor_ms);
    } else {
        std::printf("  fdfind: skipped, not installed (Debian's fd-find)\n");
    }
    std::printf("  the walker, 1 job:   %8.1f ms, %ld found\n", one_ms, one_found);
    std::printf("  the walker, %d jobs:  %8.1f ms, %ld found\n", jobs, many_ms, many_found);
    const double find_ratio = many_ms / std::max(find_ms, 1e-3);
    std::printf("  ratio %d jobs / find -iname: %5.2f (goal: at most %.2f) %s\n", jobs, find_ratio,
                FIND_GOAL, verdict(find_ratio <= FIND_GOAL));
    if (have_fd) {
        const double fd_ratio = many_ms / std::max(fd_times.median() * 1e3 - floor_ms, 1e-3);
        std::printf("  ratio %d jobs / fdfind: %5.2f (goal: at most %.2f) %s\n", jobs, fd_ratio,
                    FD_GOAL, verdict(fd_ratio <= FD_GOAL));
    }

    if (drop_caches()) {
        RoundTimes cold_find, cold_many, cold_one;
        const int cold_rounds = std::max(1, rounds / 2);
        for (int round = 0; round < cold_rounds; ++round) {
            drop_caches();
            cold_find.add(seconds_of([&] { (void)std::system(find_command.c_str()); }));
            drop_caches();
            cold_one.add(seconds_of([] { search_walk(1); }));
            drop_caches();
            cold_many.add(seconds_of([&] { search_walk(jobs); }));
        }
        const double cold_find_ms = cold_find.median() * 1e3 - floor_ms;
        const double cold_ratio = cold_many.median() * 1e3 / std::max(cold_find_ms, 1e-3);
        std::printf("cold cache, medians of %d rounds in turns\n", cold_rounds);
        std::printf("  %s:  %8.1f ms\n", find_command.c_str(), cold_find_ms);
        std::printf("  the walker, 1 job:   %8.1f ms\n", cold_one.median() * 1e3);
        std::printf("  the walker, %d jobs:  %8.1f ms\n", jobs, cold_many.median() * 1e3);
        std::printf("  ratio %d jobs / find -iname: %5.2f (goal: at most %.2f) %s\n", jobs,
                    cold_ratio, FIND_GOAL, verdict(cold_ratio <= FIND_GOAL));
    } else {
        std::printf("cold cache: skipped, %s cannot be written here (root is needed)\n",
                    DROP_CACHES);
    }

    const long one_kb = peak_kb_of_walk(1);
    const long many_kb = peak_kb_of_walk(jobs);
    const double memory_ratio = static_cast<double>(many_kb) / std::max(one_kb, 1L);
    std::printf("peak memory: 1 job %ld KB, %d jobs %ld KB, ratio %.2f (goal: at most %.2f) %s\n",
                one_kb, jobs, many_kb, memory_ratio, MEMORY_GOAL,
                verdict(memory_ratio <= MEMORY_GOAL));

    std::string cleanup;
    dos_drives_configure(nullptr, fs::current_path().string(), cleanup);
    fs::remove_all(root);
    return 0;
}
