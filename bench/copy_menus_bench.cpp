// A COPY of many small files through the menus of the real program in a
// pseudo-terminal: 20,000 files of 4 KB in 200 directories copied into one
// directory, timed from the Y at the summary to the final pause, beside the
// commands a user would type for the same job: cp --preserve=timestamps of
// the same files into one directory (the layout the COPY makes), and cp -r
// --preserve=timestamps of the tree. The program runs twice a round, with
// DISKWRANGLER_JOBS=1 (the run's thread alone) and with its default number of
// jobs (copies made ahead on workers). Rounds in turns, medians. Then the
// system calls a copied file costs, the program's (every thread's; with one
// job and with its default jobs) and cp's,
// each counted with strace -f as the difference between a copy of 200 files
// and one of 400, so that starting, the menus and the end cancel out;
// skipped, saying why, where strace is not installed. Last, a COPY of one
// 2 GB file through the menus, on ext4 (the temporary directory's file
// system, whatever it is) and on a tmpfs of its own, beside cp
// --preserve=timestamps of it; the tmpfs is skipped, saying why, where it
// cannot be mounted, and both where the room is lacking.
//
//     copy_menus_bench [--files N] [--rounds R] [--call-files M] [--large-mb MB]
//
// M is taken down to a multiple of 200 (at least 200), so that both traced
// copies have the same directories.

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_rounds.h"
#include "menu_runs.h"
#include "support/pty_harness.h"

namespace {

using namespace menu_runs;

constexpr int DIRECTORIES = 200;
constexpr std::size_t FILE_BYTES = 4096;
constexpr double GOAL_FLAT = 1.1;
constexpr double GOAL_TREE = 1.2;
// With its workers the program is to beat the tree's cp outright.
constexpr double GOAL_JOBS_TREE = 0.7;
constexpr PtyDuration RUN_TIMEOUT{600000};

struct Options {
    long files = 20000;
    int rounds = 5;
    long call_files = 200;
    long large_mb = 2048;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const long value = std::atol(argv[i + 1]);
        if (value <= 0) return false;
        if (flag == "--files") {
            options.files = value;
        } else if (flag == "--rounds") {
            options.rounds = static_cast<int>(value);
        } else if (flag == "--call-files") {
            options.call_files = value;
        } else if (flag == "--large-mb") {
            options.large_mb = value;
        } else {
            return false;
        }
    }
    // As many directories in both traced copies: only the files differ.
    options.call_files =
        std::max<long>(DIRECTORIES, options.call_files / DIRECTORIES * DIRECTORIES);
    return argc % 2 == 1;
}

// The files as the shell's Dir*/*.Dat gives them: in byte order of the path.
std::vector<std::string> files_of(const fs::path& root) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> cp_flat(const std::vector<std::string>& files, const fs::path& target) {
    std::vector<std::string> argv = {"cp", "--preserve=timestamps"};
    argv.insert(argv.end(), files.begin(), files.end());
    argv.push_back(target.string());
    return argv;
}

std::vector<std::string> cp_tree(const fs::path& tree, const fs::path& target) {
    return {"cp", "-r", "--preserve=timestamps", tree.string(), target.string()};
}

std::string strace_path() {
    for (const char* path : {"/usr/bin/strace", "/bin/strace"})
        if (::access(path, X_OK) == 0) return path;
    return "";
}

// The calls in a trace of strace -f: a call cut in two by another thread's
// is counted once, at its start; exits and signals are no calls.
long calls_in(const fs::path& trace) {
    std::ifstream in(trace);
    std::string line;
    long calls = 0;
    while (std::getline(in, line)) {
        if (line.find("resumed>") != std::string::npos) continue;
        if (line.find(" +++ ") != std::string::npos || line.find(" --- ") != std::string::npos)
            continue;
        ++calls;
    }
    return calls;
}

// The program's calls for a COPY of a tree through the menus, start to end.
long program_calls(const std::string& strace, const fs::path& work, long files, const char* jobs) {
    const fs::path c_drive = work / "c", d_drive = work / "d", home = work / "home",
                   trace = work / "program.trace";
    fs::create_directories(d_drive);
    fs::create_directories(home);
    if (!make_tree(c_drive, files, std::max(1L, files / DIRECTORIES), 1, FILE_BYTES)) return -1;
    PtyOptions options = program_options(c_drive, d_drive, home);
    if (jobs) options.env["DISKWRANGLER_JOBS"] = jobs;
    options.argv = {strace, "-f", "-o", trace.string(), DW_BINARY};
    PtySession session(options);
    if (!session.start() || !wait_for_bar(session)) return -1;
    if (!run_steps(session, COPY_STEPS)) return -1;
    if (run_to_end(session, true, RUN_TIMEOUT).seconds < 0) return -1;
    if (files_in(d_drive) != files || !leave_program(session)) return -1;
    const long calls = calls_in(trace);
    fs::remove_all(work);
    return calls;
}

// cp's calls for the same files into one directory, or (of_tree) for the tree.
long cp_calls(const std::string& strace, const fs::path& work, long files, bool of_tree) {
    const fs::path tree = work / "c", target = work / "flat", trace = work / "cp.trace";
    if (!of_tree) fs::create_directories(target);
    if (!make_tree(tree, files, std::max(1L, files / DIRECTORIES), 1, FILE_BYTES)) return -1;
    std::vector<std::string> argv = {strace, "-f", "-o", trace.string()};
    const std::vector<std::string> cp =
        of_tree ? cp_tree(tree, target) : cp_flat(files_of(tree), target);
    argv.insert(argv.end(), cp.begin(), cp.end());
    if (run_command(argv).seconds < 0) return -1;
    const long calls = calls_in(trace);
    fs::remove_all(work);
    return calls;
}

void report_calls(const fs::path& scratch, long files) {
    const std::string strace = strace_path();
    if (strace.empty()) {
        std::printf("system calls a file: skipped, strace is not installed\n");
        return;
    }
    const long program_once = program_calls(strace, scratch / "p1", files, "1");
    const long program_twice = program_calls(strace, scratch / "p2", 2 * files, "1");
    const long jobs_once = program_calls(strace, scratch / "j1", files, nullptr);
    const long jobs_twice = program_calls(strace, scratch / "j2", 2 * files, nullptr);
    const long cp_once = cp_calls(strace, scratch / "c1", files, false);
    const long cp_twice = cp_calls(strace, scratch / "c2", 2 * files, false);
    const long cp_r_once = cp_calls(strace, scratch / "r1", files, true);
    const long cp_r_twice = cp_calls(strace, scratch / "r2", 2 * files, true);
    if (program_once < 0 || program_twice < 0 || jobs_once < 0 || jobs_twice < 0 || cp_once < 0 ||
        cp_twice < 0 || cp_r_once < 0 || cp_r_twice < 0) {
        std::fprintf(stderr, "copy_menus_bench: a traced copy failed\n");
        return;
    }
    const double program = static_cast<double>(program_twice - program_once) / files;
    const double with_jobs = static_cast<double>(jobs_twice - jobs_once) / files;
    const double cp = static_cast<double>(cp_twice - cp_once) / files;
    const double cp_r = static_cast<double>(cp_r_twice - cp_r_once) / files;
    std::printf(
        "system calls a copied file (strace -f, a copy of %ld files less one of %ld): program "
        "with DISKWRANGLER_JOBS=1 %.1f (default jobs, every thread: %.1f), `cp "
        "--preserve=timestamps FILES... DIR` %.1f, `cp -r --preserve=timestamps TREE DIR` %.1f: "
        "%s\n",
        2 * files, files, program, with_jobs, cp, cp_r,
        program <= std::min(cp, cp_r) ? "met (at most cp's)" : "NOT MET");
}

constexpr int LARGE_ROUNDS = 3;
constexpr double GOAL_LARGE = 1.1;

std::uint64_t available(const fs::path& at) {
    struct statvfs space {};
    if (::statvfs(at.c_str(), &space) != 0) return 0;
    return static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
}

bool write_large(const fs::path& file, std::uint64_t bytes) {
    std::ofstream out(file, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    for (std::uint64_t left = bytes; left > 0; left -= block.size())
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    return static_cast<bool>(out);
}

// One large file copied through the menus from c to d, and by cp from c to e.
void measure_large(const char* label, const fs::path& root, std::uint64_t bytes) {
    const fs::path c_drive = root / "c", d_drive = root / "d", e_dir = root / "e",
                   home = root / "home", source = c_drive / "Large.Bin";
    for (const fs::path& directory : {c_drive, d_drive, e_dir, home})
        fs::create_directories(directory);
    // The source and one copy at a time, with room to spare.
    if (available(root) < 2 * bytes + (256ull << 20)) {
        std::printf("one file of %llu MB on %s: skipped, %llu MB free\n",
                    static_cast<unsigned long long>(bytes >> 20), label,
                    static_cast<unsigned long long>(available(root) >> 20));
        return;
    }
    if (!write_large(source, bytes)) return;
    PtySession session(program_options(c_drive, d_drive, home));
    if (!session.start() || !wait_for_bar(session)) return;
    RoundTimes program, tool;
    for (int round = 0; round < LARGE_ROUNDS; ++round) {
        empty_directory(d_drive);
        if (!run_steps(session, COPY_STEPS)) return;
        const RunResult copied = run_to_end(session, true, RUN_TIMEOUT);
        if (copied.seconds < 0 || fs::file_size(d_drive / "Large.Bin") != bytes) return;
        program.add(copied.seconds);
        empty_directory(d_drive);
        const CommandResult cp =
            run_command({"cp", "--preserve=timestamps", source.string(), e_dir.string() + "/"});
        if (cp.seconds < 0) return;
        tool.add(cp.seconds);
        empty_directory(e_dir);
    }
    leave_program(session);
    const double ratio = program.median() / tool.median();
    std::printf(
        "one file of %llu MB on %s through the menus %6.3f s   `cp --preserve=timestamps %s %s/` "
        "%6.3f s   ratio %5.2f (goal %.1f) %s\n",
        static_cast<unsigned long long>(bytes >> 20), label, program.median(), source.c_str(),
        e_dir.c_str(), tool.median(), ratio, GOAL_LARGE, ratio <= GOAL_LARGE ? "met" : "NOT MET");
}

void report_large(const fs::path& scratch, long megabytes) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(megabytes) << 20;
    measure_large("the temporary directory's file system", scratch / "disk", bytes);
    fs::remove_all(scratch / "disk");
    const fs::path mounted = scratch / "tmpfs";
    fs::create_directories(mounted);
    const std::string size = "size=" + std::to_string(2 * megabytes + 512) + "m";
    if (::mount("tmpfs", mounted.c_str(), "tmpfs", 0, size.c_str()) != 0) {
        std::printf("one file on tmpfs: skipped, a tmpfs cannot be mounted here (%s)\n",
                    std::strerror(errno));
        return;
    }
    measure_large("tmpfs", mounted, bytes);
    ::umount2(mounted.c_str(), MNT_DETACH);
}

int affinity_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

void report(const char* jobs, const char* anchor, double program, double tool, double goal) {
    const double ratio = program / tool;
    std::printf("COPY through the menus, %s, %7.3f s   `%s` %7.3f s   ratio %5.2f (goal %.1f) %s\n",
                jobs, program, anchor, tool, ratio, goal, ratio <= goal ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: copy_menus_bench [--files N] [--rounds R] [--call-files M]\n");
        return 2;
    }
    TempDir tree;
    const fs::path c_drive = tree.path() / "c", d_drive = tree.path() / "d",
                   home = tree.path() / "home", flat = tree.path() / "flat",
                   copied_tree = tree.path() / "tree";
    fs::create_directories(d_drive);
    fs::create_directories(home);
    if (!make_tree(c_drive, options.files, options.files / DIRECTORIES, 1, FILE_BYTES)) {
        std::fprintf(stderr, "copy_menus_bench: cannot make the tree\n");
        return 1;
    }
    const std::vector<std::string> files = files_of(c_drive);

    PtyOptions one_job = program_options(c_drive, d_drive, home);
    one_job.env["DISKWRANGLER_JOBS"] = "1";
    PtySession session(one_job);
    // Unset: the program's own choice for this machine.
    PtySession jobs_session(program_options(c_drive, d_drive, home));
    for (PtySession* started : {&session, &jobs_session}) {
        if (!started->start()) {
            std::fprintf(stderr, "copy_menus_bench: %s\n", started->error().c_str());
            return 1;
        }
        if (!wait_for_bar(*started)) return 1;
    }

    RoundTimes program, program_cpu, with_jobs, with_jobs_cpu, to_one_directory, of_the_tree;
    const auto copy_once = [&](PtySession& run, RoundTimes& times, RoundTimes& cpu) {
        empty_directory(d_drive);
        if (!run_steps(run, COPY_STEPS)) return false;
        const RunResult copied = run_to_end(run, true, RUN_TIMEOUT);
        if (copied.seconds < 0) return false;
        if (files_in(d_drive) != options.files) {
            std::fprintf(stderr, "copy_menus_bench: %ld files copied\n", files_in(d_drive));
            return false;
        }
        times.add(copied.seconds);
        cpu.add(copied.cpu);
        return true;
    };
    for (int round = 0; round < options.rounds; ++round) {
        if (!copy_once(session, program, program_cpu)) return 1;
        if (!copy_once(jobs_session, with_jobs, with_jobs_cpu)) return 1;

        fs::create_directories(flat);
        const CommandResult cp = run_command(cp_flat(files, flat));
        if (cp.seconds < 0) return 1;
        to_one_directory.add(cp.seconds);
        fs::remove_all(flat);

        const CommandResult cp_r = run_command(cp_tree(c_drive, copied_tree));
        if (cp_r.seconds < 0) return 1;
        of_the_tree.add(cp_r.seconds);
        fs::remove_all(copied_tree);
    }
    empty_directory(d_drive);
    if (!leave_program(session) || !leave_program(jobs_session)) return 1;

    std::printf(
        "%ld files of %zu bytes in %d directories into one, medians of %d rounds in turns\n",
        options.files, FILE_BYTES, DIRECTORIES, options.rounds);
    std::printf("DISKWRANGLER_JOBS=1: the program on a CPU %.3f s\n", program_cpu.median());
    std::printf("default jobs (%d CPUs in the affinity here): on every CPU %.3f s\n",
                affinity_cpus(), with_jobs_cpu.median());
    const std::string flat_anchor =
        "cp --preserve=timestamps " + c_drive.string() + "/Dir*/*.Dat " + flat.string() + "/";
    const std::string tree_anchor =
        "cp -r --preserve=timestamps " + c_drive.string() + " " + copied_tree.string();
    report("DISKWRANGLER_JOBS=1", flat_anchor.c_str(), program.median(), to_one_directory.median(),
           GOAL_FLAT);
    report("DISKWRANGLER_JOBS=1", tree_anchor.c_str(), program.median(), of_the_tree.median(),
           GOAL_TREE);
    report("default jobs", tree_anchor.c_str(), with_jobs.median(), of_the_tree.median(),
           GOAL_JOBS_TREE);
    report_calls(tree.path() / "calls", options.call_files);
    report_large(tree.path() / "large", options.large_mb);
    return 0;
}
