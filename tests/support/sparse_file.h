#pragma once
// Sparse files for the tests: made from a few pieces of data at their
// offsets, and looked at as the file system keeps them (their data extents
// and the bytes their blocks take), so that a copy can be compared with its
// source without reading a gigabyte of holes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct SparsePiece {
    std::uint64_t offset;
    std::string bytes;
};

// The pieces written at their offsets into a new file of that length, the
// rest holes. False when it cannot be made.
inline bool make_sparse_file(const std::string& path, std::uint64_t length,
                             const std::vector<SparsePiece>& pieces) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool made = true;
    for (const SparsePiece& piece : pieces) {
        made = made && ::pwrite(fd, piece.bytes.data(), piece.bytes.size(),
                                static_cast<off_t>(piece.offset)) ==
                           static_cast<ssize_t>(piece.bytes.size());
    }
    made = made && ::ftruncate(fd, static_cast<off_t>(length)) == 0;
    return ::close(fd) == 0 && made;
}

inline struct stat status_of(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info;
}

inline std::uint64_t allocated_of(const std::string& path) {
    return static_cast<std::uint64_t>(status_of(path).st_blocks) * 512;
}

// Where the file holds data, as [begin, end) pairs in order.
inline std::vector<std::pair<off_t, off_t>> data_extents(const std::string& path) {
    std::vector<std::pair<off_t, off_t>> extents;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return extents;
    for (off_t from = 0;;) {
        const off_t data = ::lseek(fd, from, SEEK_DATA);
        if (data < 0) break;
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole <= data) break;
        extents.emplace_back(data, hole);
        from = hole;
    }
    ::close(fd);
    return extents;
}

// count bytes from offset; fewer past the end.
inline std::string bytes_at(const std::string& path, std::uint64_t offset, std::size_t count) {
    std::string bytes(count, '\0');
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd < 0 ? -1 : ::pread(fd, bytes.data(), count, static_cast<off_t>(offset));
    if (fd >= 0) ::close(fd);
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return bytes;
}

// The first offset where the two files' bytes differ, or -1 when they hold
// the same bytes over the same length. Outside the data of both files both
// read as zeros, so only their data is read.
inline std::int64_t first_difference(const std::string& first, const std::string& second) {
    const off_t length = status_of(first).st_size;
    if (status_of(second).st_size != length) return 0;
    std::vector<std::pair<off_t, off_t>> spans = data_extents(first);
    for (const auto& extent : data_extents(second))
        spans.push_back(extent);
    constexpr std::size_t PIECE = 1 << 20;
    for (const auto& [begin, end] : spans) {
        for (off_t at = begin; at < end; at += static_cast<off_t>(PIECE)) {
            const std::size_t count =
                static_cast<std::size_t>(std::min<off_t>(end - at, static_cast<off_t>(PIECE)));
            const std::string a = bytes_at(first, static_cast<std::uint64_t>(at), count);
            const std::string b = bytes_at(second, static_cast<std::uint64_t>(at), count);
            if (a != b) {
                std::size_t i = 0;
                while (i < a.size() && i < b.size() && a[i] == b[i])
                    ++i;
                return at + static_cast<off_t>(i);
            }
        }
    }
    return -1;
}
