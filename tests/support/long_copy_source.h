#pragma once
// A source whose copy lasts: a file of many gigabytes made at once, its
// blocks allocated and not written. A sparse file would be quicker still to
// make, but its copy is only its data, and over at once. Header only,
// without GoogleTest: the benchmarks use it too.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>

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
