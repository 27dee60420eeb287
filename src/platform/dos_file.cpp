/*
 * Writes and closes host descriptors, turning failures into DOS error codes.
 */
#include "platform/dos_file.h"

#include <unistd.h>
#include <cerrno>

namespace {

constexpr int DOS_INVALID_HANDLE = 6;
constexpr int DOS_ACCESS_DENIED = 5;

}  // namespace

int dos_write(int handle, const void* data, std::size_t count, std::size_t& written) {
    written = 0;
    const char* bytes = static_cast<const char*>(data);
    while (written < count) {
        const ssize_t n = ::write(handle, bytes + written, count - written);
        if (n < 0) {
            // A signal came before any byte was written, so the same remainder is tried again.
            if (errno == EINTR) continue;
            // Bytes stored by earlier rounds stay counted in written.
            return errno == EBADF ? DOS_INVALID_HANDLE : DOS_ACCESS_DENIED;
        }
        if (n == 0) break;  // a full disk: a short write, not an error
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

int dos_close(int handle) {
    return ::close(handle) == 0 ? 0 : DOS_INVALID_HANDLE;
}
