// The copy of a file's rest: the kernel's chunks, the read and write loop
// where it cannot copy, and a sparse file's data extent by extent.
#include "platform/dos/dos_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "platform/base/module_state.h"
#include "platform/dos/dos_host.h"

namespace {

constexpr std::size_t KERNEL_COPY_BYTES = 1 << 20;
constexpr std::size_t COPY_LOOP_BYTES = 8192;

long host_copy_chunk(int source_fd, int target_fd, std::size_t bytes) {
    return ::copy_file_range(source_fd, nullptr, target_fd, nullptr, bytes, 0);
}

long host_copy_read(int source_fd, void* buffer, std::size_t bytes) {
    return ::read(source_fd, buffer, bytes);
}

CopyChunkCall copy_chunk_call = host_copy_chunk;
CopyReadCall copy_read_call = host_copy_read;
ModuleRecords records(
    "platform/dos/dos_copy_rest", "records copy_chunk_call copy_read_call",
    [] {
        copy_chunk_call = host_copy_chunk;
        copy_read_call = host_copy_read;
    },
    [] { return copy_chunk_call == host_copy_chunk && copy_read_call == host_copy_read; },
    [] { copy_chunk_call = nullptr; });

constexpr std::uint64_t TO_THE_END = UINT64_MAX;

// How a stretch of a copy ended.
enum class Stretch { at_end, at_limit, failed, stopped };

// One read of up to count bytes, a device error offered to the hook: fewer
// than asked is no end, except where the caller knows the size.
int read_once(int source, char* buffer, std::size_t count, std::size_t& got) {
    got = 0;
    return dos_call([&] {
        ssize_t n = 0;
        do {
            n = copy_read_call(source, buffer, count);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return handle_failed(errno, source, false);
        got = static_cast<std::size_t>(n);
        return call_ok(handle_drive(source));
    });
}

// Copies up to limit bytes from both handles' offsets. The kernel copies
// while it can; whatever it cannot do (another file system, a full disk, a
// device error) the 8192-byte loop then meets as it would. done counts the
// bytes written on, and is what the watch is told. Where the size the rest
// had at the open is known, each call asks at most one byte past it, and an
// answer short of what was asked that reaches it is the end: no call to see
// nothing more. A source that grew gives that byte, and is copied on to its
// end; one that shrank ends short of the size.
Stretch copy_stretch(int source, int target, std::uint64_t limit, std::uint64_t& done,
                     CopyWatch* watch, std::uint64_t expected = COPY_SIZE_UNKNOWN) {
    const auto stopped = [&] { return watch && !watch->go_on(done); };
    std::uint64_t left = limit;
    const auto ask_at_most = [&](std::uint64_t most) {
        std::uint64_t ask = std::min(left, most);
        if (expected != COPY_SIZE_UNKNOWN && done <= expected) {
            ask = std::min(ask, expected - done + 1);
        }
        return ask;
    };
    const auto ends_at_size = [&](std::uint64_t asked, std::uint64_t got) {
        return got < asked && done == expected;
    };
    for (;;) {
        if (left == 0) return Stretch::at_limit;
        backend().safe_point();
        const std::uint64_t asked = ask_at_most(KERNEL_COPY_BYTES);
        const long n = copy_chunk_call(source, target, static_cast<std::size_t>(asked));
        if (n == 0) return Stretch::at_end;
        if (n > 0) {
            done += static_cast<std::uint64_t>(n);
            left -= static_cast<std::uint64_t>(n);
        }
        if (n < 0 && errno != EINTR) break;
        if (stopped()) return Stretch::stopped;
        if (n > 0 && ends_at_size(asked, static_cast<std::uint64_t>(n))) return Stretch::at_end;
    }
    std::array<char, COPY_LOOP_BYTES> buffer;
    for (;;) {
        if (left == 0) return Stretch::at_limit;
        backend().safe_point();
        if (stopped()) return Stretch::stopped;
        std::size_t got = 0;
        const auto asked = static_cast<std::size_t>(ask_at_most(buffer.size()));
        if (read_once(source, buffer.data(), asked, got) != DOS_OK) return Stretch::failed;
        if (got == 0) return Stretch::at_end;
        std::size_t put = 0;
        const bool written = dos_write(target, buffer.data(), got, put) == DOS_OK && put == got;
        done += put;
        left -= put;
        if (!written) return Stretch::failed;
        if (ends_at_size(asked, got)) return Stretch::at_end;
    }
}

enum class Seek { found, none, unknown, failed };

// Where the source's next data (SEEK_DATA) or hole (SEEK_HOLE) begins at or
// after from. ENXIO here is no missing drive but no data after from.
Seek seek_source(int source, off_t from, int whence, off_t& at) {
    Seek outcome = Seek::failed;
    const int error = dos_call([&] {
        outcome = Seek::failed;
        at = ::lseek(source, from, whence);
        if (at >= 0) {
            outcome = Seek::found;
        } else if (errno == ENXIO) {
            outcome = Seek::none;
        } else if (errno == EINVAL || errno == EOPNOTSUPP) {
            outcome = Seek::unknown;  // a file system that cannot tell holes
        } else {
            return handle_failed(errno, source, false);
        }
        return call_ok(handle_drive(source));
    });
    return error == DOS_OK ? outcome : Seek::failed;
}

// A trailing hole takes no block: the length is set, not written.
bool set_length(int target, off_t length) {
    bool set = false;
    const int error = dos_call([&] {
        do {
            set = ::ftruncate(target, length) == 0;
        } while (!set && errno == EINTR);
        // A full disk is a copy that does not fit, never a device error.
        if (set || is_full_disk(errno)) return call_ok(handle_drive(target));
        return handle_failed(errno, target, true);
    });
    return error == DOS_OK && set;
}

// Copies only the source's data, each extent at its offset, so that its
// holes stay holes; done is the offset reached from the start. None, with
// nothing done, where the file system cannot tell holes, or where the
// target holds bytes past its offset (a hole left there would not read as
// zeros).
std::optional<bool> copy_extents(int source, int target, std::uint64_t& done, CopyWatch* watch) {
    struct stat made {};
    const off_t start = ::lseek(source, 0, SEEK_CUR);
    const off_t base = ::lseek(target, 0, SEEK_CUR);
    if (start < 0 || base < 0 || ::fstat(target, &made) != 0 || made.st_size != base) {
        return std::nullopt;
    }
    for (off_t from = start;;) {
        off_t data = 0, hole = 0;
        const Seek found = seek_source(source, from, SEEK_DATA, data);
        if (found == Seek::unknown && from == start) return std::nullopt;
        if (found == Seek::none) break;
        if (found != Seek::found) return false;
        // None: the source shrank meanwhile, and its end is looked for below.
        const Seek ends = seek_source(source, data, SEEK_HOLE, hole);
        if (ends == Seek::none) break;
        if (ends != Seek::found) return false;
        if (::lseek(source, data, SEEK_SET) != data ||
            ::lseek(target, base + (data - start), SEEK_SET) < 0) {
            return false;
        }
        done = static_cast<std::uint64_t>(data - start);
        const Stretch stretch =
            copy_stretch(source, target, static_cast<std::uint64_t>(hole - data), done, watch);
        // Its end inside the data: the source shrank, and the copy ends there too.
        if (stretch == Stretch::at_end) return true;
        if (stretch != Stretch::at_limit) return false;
        from = hole;
    }
    // The length the source has now: a trailing hole is kept, and a source
    // that shrank is seen short.
    const off_t end = ::lseek(source, 0, SEEK_END);
    if (end < 0) return false;
    const off_t reached = std::max(end, start);
    if (!set_length(target, base + (reached - start))) return false;
    done = static_cast<std::uint64_t>(reached - start);
    return true;
}

}  // namespace

void set_copy_chunk_call(CopyChunkCall call) {
    copy_chunk_call = call ? call : host_copy_chunk;
}

void set_copy_read_call(CopyReadCall call) {
    copy_read_call = call ? call : host_copy_read;
}

bool dos_copy_quietly(int source, int target, std::uint64_t size) {
    std::uint64_t done = 0;
    std::array<char, COPY_LOOP_BYTES> buffer;
    for (bool kernel = true;;) {
        long n = 0;
        std::uint64_t asked = size - done + 1;
        if (kernel) {
            asked = std::min<std::uint64_t>(asked, KERNEL_COPY_BYTES);
            n = copy_chunk_call(source, target, static_cast<std::size_t>(asked));
            if (n < 0 && errno != EINTR) {
                // What the kernel cannot copy the loop may; an error it meets again.
                kernel = false;
                continue;
            }
        } else {
            asked = std::min<std::uint64_t>(asked, buffer.size());
            n = copy_read_call(source, buffer.data(), static_cast<std::size_t>(asked));
            if (n < 0 && errno != EINTR) return false;
            for (long put = 0; put < n;) {
                const ssize_t wrote =
                    ::write(target, buffer.data() + put, static_cast<std::size_t>(n - put));
                if (wrote < 0 && errno == EINTR) continue;
                if (wrote <= 0) return false;
                put += wrote;
            }
        }
        if (n == 0) return done == size;
        if (n < 0) continue;
        done += static_cast<std::uint64_t>(n);
        // Past the size the source grew: the run's thread copies what it finds.
        if (done > size) return false;
        if (done == size && static_cast<std::uint64_t>(n) < asked) return true;
    }
}
bool dos_copy_rest(int source, int target, std::uint64_t* copied, CopyWatch* watch,
                   std::uint64_t size) {
    std::uint64_t done = 0;
    if (copied) *copied = 0;
    if (source < FIRST_FILE_HANDLE || target < FIRST_FILE_HANDLE) return false;
    std::optional<bool> whole;
    if (opened_sparse(source)) whole = copy_extents(source, target, done, watch);
    if (!whole) {
        whole = copy_stretch(source, target, TO_THE_END, done, watch, size) == Stretch::at_end;
    }
    if (copied) *copied = done;
    return *whole;
}
