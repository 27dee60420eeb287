// A COPY of one 200 MB file on a copy-on-write file system, through the
// copy engine, beside cp (which clones where it can), each on a loop-mounted
// image of its own: btrfs, with less free space than the file, and XFS with
// reflink where mkfs.xfs is installed. Both sides are timed the same way, as
// a process started for the one file and waited for: cp, and this program
// started again to copy the file through the engine. Time and space used
// side by side, medians of rounds taken in turns. Skips, saying why, without
// root, loop devices or the tools.

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_rounds.h"
#include "engine/copy_engine.h"
#include "platform/base/backend.h"
#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_entry.h"
#include "platform/terminal/virtual_backend.h"
#include "records/operation_params.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// argv started directly, no shell between, and waited for: 0 when it ended well.
bool spawned(const std::vector<std::string>& argv) {
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (std::string& arg : args)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string self_path() {
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).string();
}

// The size is 200 MiB, a whole number of the 1 MiB blocks write_file writes; its countdown relies
// on that.
constexpr std::uintmax_t FILE_BYTES = 200ull << 20;
constexpr int ROUNDS = 5;
constexpr double MB = 1024.0 * 1024.0;

// Gives the full path of the first executable match, or an empty string when there is none. PATH
// is not consulted; the sbin directories come first.
std::string tool(const std::string& name) {
    for (const char* directory : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        if (::access((directory + name).c_str(), X_OK) == 0) return directory + name;
    }
    return "";
}

// True only when the shell reports exit status 0. The command's own output is thrown away, so
// callers print their own reason.
bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Flushes the whole file system that holds the path, so that blocks still waiting to be allocated
// or freed show up in the next statvfs. If the directory cannot be opened, nothing is flushed.
void settle(const fs::path& mounted) {
    const int fd = ::open(mounted.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// Space open to unprivileged users, in bytes: f_bavail counts units of f_frsize. A failed statvfs
// reads as 0.
std::uint64_t free_bytes(const fs::path& mounted) {
    settle(mounted);
    struct statvfs space {};
    if (::statvfs(mounted.c_str(), &space) != 0) return 0;
    return static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
}

// Fills the file with real, non-zero data, so that it takes up blocks instead of holes. The
// pattern starts 7, 138, 13 and repeats every 256 bytes.
void write_file(const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    // left is unsigned and drops by a full block each time, so it reaches 0 only if FILE_BYTES is
    // a multiple of the block: here after 200 writes.
    for (std::uintmax_t left = FILE_BYTES; left > 0; left -= block.size())
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// One contestant's rounds. A failed round still adds its time and space; failed only marks the
// printed line.
struct Side {
    RoundTimes seconds;
    RoundTimes used_mb;
    int failed = 0;
};

// One file as the walker hands it on.
bool engine_copy(const fs::path& root) {
    // Lets go of the target directory kept from an earlier copy, so each round starts without one.
    run_state.copy_target_directory.reset();
    DirectoryRef source;
    if (dos_open_directory("C:\\", source) != 0) return false;
    run_state.current_path = "C:\\Big.Bin";
    run_state.current_name = "Big.Bin";
    EntryStatus status;
    dos_entry_status(EntryPlace{source, "Big.Bin", false}, status);
    run_state.current_entry =
        EntryPlace{source, "Big.Bin", false, status.identity, FoundFacts{0, keys_read()}};
    run_state.current_size = static_cast<std::int64_t>(FILE_BYTES);
    run_state.op_line = 0;
    copy_file();
    // Success means the target exists, which says something only because measure removes it before
    // each round. The contents are not compared.
    return fs::exists(root / "d" / "Big.Bin");
}

// The engine's side as a process of its own: drives on the mounted image,
// one COPY of the file, the status whether it was copied.
int copy_once(const fs::path& mounted) {
    VirtualBackend no_screen;
    set_backend(&no_screen);
    operation.kind = KIND_COPY;
    operation.target_dir = "D:\\";
    operation.last_drive_number = 4;
    std::string message;
    const std::string mapping = "C=" + (mounted / "c").string() + ";D=" + (mounted / "d").string();
    if (dos_drives_configure(mapping.c_str(), (mounted / "c").string(), message) != 0) return 2;
    const bool copied = engine_copy(mounted);
    run_state.copy_target_directory.reset();
    set_backend(nullptr);
    return copied ? 0 : 1;
}

void measure(const char* label, const fs::path& mounted) {
    for (const char* name : {"c", "d", "e"})
        fs::create_directories(mounted / name);
    write_file(mounted / "c" / "Big.Bin");
    const std::string self = self_path();
    const double free_mb = static_cast<double>(free_bytes(mounted)) / MB;
    Side engine, cp;
    for (int round = 0; round < ROUNDS; ++round) {
        fs::remove(mounted / "d" / "Big.Bin");
        std::uint64_t before = free_bytes(mounted);
        bool copied = false;
        engine.seconds.add(seconds_of([&] {
            copied = spawned({self, "--copy-once", mounted.string()});
        }));
        engine.used_mb.add(static_cast<double>(before - std::min(before, free_bytes(mounted))) /
                           MB);
        if (!copied) ++engine.failed;

        fs::remove(mounted / "e" / "Big.Bin");
        before = free_bytes(mounted);
        bool cp_ok = false;
        cp.seconds.add(seconds_of([&] {
            cp_ok = spawned({"/bin/cp", "--preserve=timestamps",
                             (mounted / "c" / "Big.Bin").string(), (mounted / "e").string() + "/"});
        }));
        cp.used_mb.add(static_cast<double>(before - std::min(before, free_bytes(mounted))) / MB);
        if (!cp_ok) ++cp.failed;
    }
    std::printf(
        "%-6s a %.0f MB file, %.0f MB free: `clone_bench --copy-once` (the engine) %6.2f ms, "
        "%5.1f MB used%s   `cp --preserve=timestamps c/Big.Bin e/` %6.2f ms, %5.1f MB used%s\n",
        label, FILE_BYTES / MB, free_mb, engine.seconds.median() * 1e3, engine.used_mb.median(),
        engine.failed ? " (NOT COPIED)" : "", cp.seconds.median() * 1e3, cp.used_mb.median(),
        cp.failed ? " (cp failed)" : "");
}

// An image of the size, made by mkfs, loop-mounted at mount point; the reason
// when it cannot be.
std::string mount_image(const fs::path& image, const fs::path& at, std::uintmax_t bytes,
                        const std::string& mkfs) {
    std::ofstream(image, std::ios::binary).close();
    // Grows the empty file to its full size without writing data; on a file system with holes the
    // image takes up room only as it is filled.
    fs::resize_file(image, bytes);
    fs::create_directories(at);
    if (!run(mkfs + " '" + image.string() + "'")) return "mkfs failed";
    if (!run("mount -o loop '" + image.string() + "' '" + at.string() + "'")) {
        return "this machine does not allow a loop mount";
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--copy-once") return copy_once(argv[2]);
    if (::geteuid() != 0 || ::access("/dev/loop-control", W_OK) != 0) {
        std::printf("clone_bench skipped: mounting an image needs root and loop devices\n");
        return 0;
    }
    char pattern[] = "/tmp/dw_clone_bench_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made) return 1;
    const fs::path root = made;
    std::printf("medians of %d rounds, in turns, each side a process started and waited for\n",
                ROUNDS);

    struct FileSystem {
        const char* label;
        const char* tool;
        const char* options;
        std::uintmax_t image_bytes;  // btrfs: little room left beside the file
    };
    const FileSystem systems[] = {
        {"btrfs", "mkfs.btrfs", " -q -M -f", 232ull << 20},
        {"XFS", "mkfs.xfs", " -q -f -m reflink=1", 600ull << 20},
    };
    for (const FileSystem& system : systems) {
        const std::string mkfs = tool(system.tool);
        if (mkfs.empty()) {
            std::printf("%-6s skipped: %s is not installed\n", system.label, system.tool);
            continue;
        }
        const fs::path at = root / system.label;
        const std::string refused = mount_image(root / (std::string(system.label) + ".img"), at,
                                                system.image_bytes, mkfs + system.options);
        if (!refused.empty()) {
            std::printf("%-6s skipped: %s\n", system.label, refused.c_str());
            continue;
        }
        measure(system.label, at);
        ::umount2(at.c_str(), MNT_DETACH);
    }
    fs::remove_all(root);
    return 0;
}
