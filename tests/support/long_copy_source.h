#pragma once
// A source whose copy lasts: a file of many gigabytes made at once, its
// blocks allocated and not written. A sparse file would be quicker still to
// make, but its copy is only its data, and over at once. Header only,
// without GoogleTest: the benchmarks use it too.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/statvfs.h>

// 0, or the errno (EOPNOTSUPP where the file system cannot allocate
// without writing, ENOSPC where the room is lacking).
inline int make_long_copy_source(const std::filesystem::path& file, std::uint64_t bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    const int made = ::fallocate(fd, 0, 0, static_cast<off_t>(bytes)) == 0 ? 0 : errno;
    ::close(fd);
    if (made != 0) std::filesystem::remove(file);
    return made;
}

// Why a long copy of bytes from source_dir into target_dir cannot be tried
// here, or "" with the source made: the room for it and its copy, a target
// that clones (the copy would be whole at once), a file system that cannot
// allocate. clones says whether the target clones.
inline std::string long_copy_source_refusal(const std::filesystem::path& file,
                                            const std::filesystem::path& target_dir,
                                            std::uint64_t bytes, bool clones) {
    constexpr std::uint64_t ROOM_TO_SPARE = 1ull << 30;
    struct statvfs room {};
    if (::statvfs(target_dir.c_str(), &room) != 0) return "the target's room cannot be read";
    if (static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize < 2 * bytes + ROOM_TO_SPARE) {
        return "less room than the source and its copy need";
    }
    if (clones) return "the target's file system clones: the copy would be whole at once";
    if (const int error = make_long_copy_source(file, bytes)) {
        return std::string("cannot allocate the source here: ") + std::strerror(error);
    }
    return "";
}
