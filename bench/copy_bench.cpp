// A COPY through the copy engine, side by side with cp --preserve=timestamps
// of the same files in the same run (2,000 files of 4 KB, and one file of
// 512 MB), and a DELETE of 2,000 files through the delete engine beside rm.
// The two sides take turns; the figures are the medians. Goal: at most 1.0
// times the anchor for each.

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench_rounds.h"
#include "engine/copy_engine.h"
#include "engine/delete_engine.h"
#include "platform/base/backend.h"
#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_entry.h"
#include "platform/terminal/virtual_backend.h"
#include "records/operation_params.h"

namespace {

namespace fs = std::filesystem;

constexpr int SMALL_FILES = 2000;
constexpr std::size_t SMALL_BYTES = 4096;
constexpr std::uintmax_t LARGE_BYTES = 512ull << 20;
constexpr int ROUNDS = 5;

struct SourceFile {
    std::string name;
    std::int64_t size;
};

void write_file(const fs::path& path, std::uintmax_t bytes, unsigned seed) {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<char>((i * 131 + seed) & 0xFF);
    }
    for (std::uintmax_t left = bytes; left > 0;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uintmax_t>(left, block.size()));
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

void empty_directory(const fs::path& directory) {
    fs::remove_all(directory);
    fs::create_directory(directory);
}

// An entry as the walker hands it on: found by its exact name in the
// directory it was read from, with the identity its status gave it.
void found(const DirectoryRef& directory, const std::string& dos_directory, const SourceFile& file,
           const std::optional<EntryIdentity>& identity = std::nullopt) {
    run_state.current_path = dos_directory + file.name;
    run_state.current_name = file.name;
    // As the walker hands it on: its attributes from the find, no key read since.
    run_state.current_entry =
        EntryPlace{directory, file.name, false, identity, FoundFacts{0, keys_read()}};
    run_state.current_size = file.size;
    run_state.op_line = 0;
}

// What the directory read's status of each file says, taken before the
// timing as a walk takes it before the delete.
std::vector<std::optional<EntryIdentity>> identities(const DirectoryRef& directory,
                                                     const std::vector<SourceFile>& files) {
    std::vector<std::optional<EntryIdentity>> found_as;
    for (const SourceFile& file : files) {
        EntryStatus status;
        const bool there =
            dos_entry_status(EntryPlace{directory, file.name, false}, status) == 0 && status.exists;
        found_as.push_back(there ? std::optional(status.identity) : std::nullopt);
    }
    return found_as;
}

DirectoryRef opened(const std::string& dos_directory) {
    DirectoryRef directory;
    if (dos_open_directory(dos_directory, directory) != 0) {
        std::fprintf(stderr, "cannot open %s\n", dos_directory.c_str());
    }
    return directory;
}

// The engine as a run without confirmation drives it: one filled record per file.
double engine_copy(const std::vector<SourceFile>& files) {
    run_state.copy_target_directory.reset();
    return seconds_of([&] {
        const DirectoryRef source = opened("C:\\");
        for (const SourceFile& file : files) {
            found(source, "C:\\", file);
            if (copy_file() != 1) std::fprintf(stderr, "copy_file refused %s\n", file.name.c_str());
        }
    });
}

double cp_copy(const fs::path& source, const fs::path& target) {
    const std::string command =
        "cp --preserve=timestamps '" + source.string() + "'/* '" + target.string() + "'/";
    return seconds_of([&] {
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cp failed\n");
    });
}

double engine_delete(const std::vector<SourceFile>& files) {
    const DirectoryRef doomed = opened("D:\\");
    const std::vector<std::optional<EntryIdentity>> found_as = identities(doomed, files);
    return seconds_of([&] {
        for (std::size_t at = 0; at < files.size(); ++at) {
            found(doomed, "D:\\", files[at], found_as[at]);
            if (delete_file() != 1) std::fprintf(stderr, "delete_file stopped\n");
        }
    });
}

double rm_delete(const fs::path& directory) {
    const std::string command = "rm '" + directory.string() + "'/*";
    return seconds_of([&] {
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "rm failed\n");
    });
}

bool same_contents(const fs::path& a, const fs::path& b) {
    if (fs::file_size(a) != fs::file_size(b)) return false;
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p(1 << 20), q(1 << 20);
    while (x && y) {
        x.read(p.data(), static_cast<std::streamsize>(p.size()));
        y.read(q.data(), static_cast<std::streamsize>(q.size()));
        if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) {
            return false;
        }
    }
    return fs::last_write_time(a) == fs::last_write_time(b);
}

struct Case {
    const char* label;
    double goal;
};

void print_ratio(const char* label, const char* engine, const char* anchor, double engine_s,
                 double anchor_s, double goal) {
    const double ratio = engine_s / anchor_s;
    std::printf("%-22s %s %8.3f s   %s %8.3f s   ratio %5.2f (goal at most %.1f) %s\n", label,
                engine, engine_s, anchor, anchor_s, ratio, goal, ratio <= goal ? "met" : "NOT MET");
}

// The median of ROUNDS for each side, the two taking turns so that both
// meet the same page cache.
void measure(const Case& c, const fs::path& root, const std::vector<SourceFile>& files) {
    const fs::path source = root / "c", engine_target = root / "d", cp_target = root / "e";
    RoundTimes engine_times, cp_times;
    for (int round = 0; round < ROUNDS; ++round) {
        empty_directory(engine_target);
        engine_times.add(engine_copy(files));
        empty_directory(cp_target);
        cp_times.add(cp_copy(source, cp_target));
    }
    for (const SourceFile& file : files) {
        if (!same_contents(source / file.name, engine_target / file.name)) {
            std::fprintf(stderr, "engine copy of %s differs\n", file.name.c_str());
            break;
        }
    }
    print_ratio(c.label, "engine", "cp", engine_times.median(), cp_times.median(), c.goal);
}

// The engine deletes what it copied into D:; rm what cp copied into E:.
void measure_delete(const fs::path& root, const std::vector<SourceFile>& files) {
    const fs::path source = root / "c", engine_side = root / "d", rm_side = root / "e";
    const std::string refill = "cp --preserve=timestamps '" + source.string() + "'/* ";
    RoundTimes engine_times, rm_times;
    operation.kind = KIND_DELETE;
    for (int round = 0; round < ROUNDS; ++round) {
        empty_directory(engine_side);
        if (std::system((refill + "'" + engine_side.string() + "'/").c_str()) != 0) return;
        engine_times.add(engine_delete(files));
        if (!fs::is_empty(engine_side)) std::fprintf(stderr, "the engine left files\n");
        empty_directory(rm_side);
        if (std::system((refill + "'" + rm_side.string() + "'/").c_str()) != 0) return;
        rm_times.add(rm_delete(rm_side));
    }
    operation.kind = KIND_COPY;
    print_ratio("DELETE 2,000 files", "engine", "rm", engine_times.median(), rm_times.median(),
                1.0);
}

}  // namespace

int main() {
    char pattern[] = "/tmp/dw_copy_bench_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path root = made;
    for (const char* name : {"c", "d", "e"})
        fs::create_directory(root / name);

    VirtualBackend no_screen;
    set_backend(&no_screen);
    std::string message;
    const std::string mapping = "C=" + (root / "c").string() + ";D=" + (root / "d").string();
    if (dos_drives_configure(mapping.c_str(), (root / "c").string(), message) != 0) {
        std::fprintf(stderr, "drives: %s\n", message.c_str());
        fs::remove_all(root);
        return 1;
    }
    operation.kind = KIND_COPY;
    operation.target_dir = "D:\\";
    operation.last_drive_number = 4;
    run_state.confirm_each = 0;

    std::vector<SourceFile> small;
    for (int i = 0; i < SMALL_FILES; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "File%04d.Dat", i);
        write_file(root / "c" / name, SMALL_BYTES, static_cast<unsigned>(i));
        small.push_back({name, static_cast<std::int64_t>(SMALL_BYTES)});
    }
    std::printf("medians of %d rounds, in turns\n", ROUNDS);
    measure({"2,000 files of 4 KB", 1.0}, root, small);
    measure_delete(root, small);
    for (const SourceFile& file : small)
        fs::remove(root / "c" / file.name);

    // Source and two copies of the large file.
    const std::uintmax_t needed = 3 * LARGE_BYTES + (64ull << 20);
    if (fs::space(root).available < needed) {
        std::printf("one file of 512 MB     skipped: %ju MB free, %ju MB needed\n",
                    fs::space(root).available >> 20, needed >> 20);
    } else {
        write_file(root / "c" / "Large.Bin", LARGE_BYTES, 7);
        measure({"one file of 512 MB", 1.0}, root,
                {{"Large.Bin", static_cast<std::int64_t>(LARGE_BYTES)}});
    }

    set_backend(nullptr);
    fs::remove_all(root);
    return 0;
}
