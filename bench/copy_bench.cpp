// A COPY through the copy engine, side by side with cp --preserve=timestamps
// of the same files in the same run: 2,000 files of 4 KB, and one file of
// 512 MB. Goals: within 2 times cp for the small files, 1.2 times for the
// large one.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/copy_engine.h"
#include "engine/operation_params.h"
#include "platform/backend.h"
#include "platform/dos_drive.h"
#include "platform/virtual_backend.h"

namespace {

namespace fs = std::filesystem;

constexpr int SMALL_FILES = 2000;
constexpr std::size_t SMALL_BYTES = 4096;
constexpr std::uintmax_t LARGE_BYTES = 512ull << 20;
constexpr int ROUNDS = 3;

struct SourceFile {
    std::string name;
    std::int64_t size;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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

// The engine as a run without confirmation drives it: one filled record per file.
double engine_copy(const std::vector<SourceFile>& files) {
    const auto start = std::chrono::steady_clock::now();
    for (const SourceFile& file : files) {
        run_state.current_path = "C:\\" + file.name;
        run_state.current_name = file.name;
        run_state.current_size = file.size;
        run_state.op_line = 0;
        if (copy_file() != 1) std::fprintf(stderr, "copy_file refused %s\n", file.name.c_str());
    }
    return seconds_since(start);
}

double cp_copy(const fs::path& source, const fs::path& target) {
    const std::string command =
        "cp --preserve=timestamps '" + source.string() + "'/* '" + target.string() + "'/";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cp failed\n");
    return seconds_since(start);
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

// Best of ROUNDS for each side, the two taking turns so that both meet the
// same page cache.
void measure(const Case& c, const fs::path& root, const std::vector<SourceFile>& files) {
    const fs::path source = root / "c", engine_target = root / "d", cp_target = root / "e";
    double engine_best = 1e9, cp_best = 1e9;
    for (int round = 0; round < ROUNDS; ++round) {
        empty_directory(engine_target);
        engine_best = std::min(engine_best, engine_copy(files));
        empty_directory(cp_target);
        cp_best = std::min(cp_best, cp_copy(source, cp_target));
    }
    for (const SourceFile& file : files) {
        if (!same_contents(source / file.name, engine_target / file.name)) {
            std::fprintf(stderr, "engine copy of %s differs\n", file.name.c_str());
            break;
        }
    }
    const double ratio = engine_best / cp_best;
    std::printf("%-22s engine %8.3f s   cp %8.3f s   ratio %5.2f (goal %.1f) %s\n", c.label,
                engine_best, cp_best, ratio, c.goal, ratio <= c.goal ? "met" : "NOT MET");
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
    measure({"2,000 files of 4 KB", 2.0}, root, small);
    for (const SourceFile& file : small)
        fs::remove(root / "c" / file.name);

    // Source and two copies of the large file.
    const std::uintmax_t needed = 3 * LARGE_BYTES + (64ull << 20);
    if (fs::space(root).available < needed) {
        std::printf("one file of 512 MB     skipped: %ju MB free, %ju MB needed\n",
                    fs::space(root).available >> 20, needed >> 20);
    } else {
        write_file(root / "c" / "Large.Bin", LARGE_BYTES, 7);
        measure({"one file of 512 MB", 1.2}, root,
                {{"Large.Bin", static_cast<std::int64_t>(LARGE_BYTES)}});
    }

    set_backend(nullptr);
    fs::remove_all(root);
    return 0;
}
