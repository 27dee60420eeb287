/*
 * Keeps in static storage what a signal handler needs, so that the handler only swaps atomics and
 * calls unlinkat and write. Ordinary code withdraws a descriptor, fills its buffer and publishes
 * it again; the run takes each descriptor by swapping in -1.
 */
#include "platform/base/signal_cleanup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>

namespace {

// A buffer is filled while its descriptor reads -1, then the descriptor is
// published: a handler that sees a descriptor sees its bytes.
struct Prepared {
    std::atomic<int> temporary_directory{-1};
    std::array<char, SIGNAL_CLEANUP_NAME_BYTES> temporary_name{};
    std::atomic<int> log_fd{-1};
    std::array<char, SIGNAL_CLEANUP_NOTE_BYTES> note{};
    std::atomic<std::size_t> note_length{0};
};
Prepared prepared;

// An atomic built on a lock could deadlock a handler that interrupted the lock's holder.
static_assert(std::atomic<int>::is_always_lock_free &&
              std::atomic<std::size_t>::is_always_lock_free);

}  // namespace

void signal_cleanup_temporary(int directory_fd, std::string_view name) {
    // Withdrawn before the checks, so a refused name also leaves nothing to unlink.
    prepared.temporary_directory.store(-1);
    // 63 bytes is the longest name taken: the terminator needs the last one.
    if (directory_fd < 0 || name.empty() || name.size() >= SIGNAL_CLEANUP_NAME_BYTES) return;
    std::copy(name.begin(), name.end(), prepared.temporary_name.begin());
    prepared.temporary_name[name.size()] = '\0';
    prepared.temporary_directory.store(directory_fd);
}

void signal_cleanup_log(int fd, std::string_view note) {
    prepared.log_fd.store(-1);
    if (fd < 0) return;
    // A longer note is cut to the buffer; the stored length replaces a terminator.
    const std::size_t length = std::min(note.size(), prepared.note.size());
    std::copy_n(note.begin(), length, prepared.note.begin());
    prepared.note_length.store(length);
    prepared.log_fd.store(fd);
}

void signal_cleanup_closed(int fd) {
    int expected = fd;
    // Closing 7 while the log is 5 changes nothing.
    prepared.log_fd.compare_exchange_strong(expected, -1);
}

void signal_cleanup_run() {
    const int saved_errno = errno;
    const int directory = prepared.temporary_directory.exchange(-1);
    if (directory >= 0) ::unlinkat(directory, prepared.temporary_name.data(), 0);
    const int log = prepared.log_fd.exchange(-1);
    if (log >= 0) {
        const char* bytes = prepared.note.data();
        std::size_t left = prepared.note_length.load();
        // A short write goes on from where it stopped: 40 of 64 bytes leaves 24.
        while (left > 0) {
            const ssize_t written = ::write(log, bytes, left);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) break;
            bytes += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    errno = saved_errno;
}
