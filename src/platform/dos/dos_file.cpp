#include "platform/dos/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/base/host_user.h"
#include "platform/base/module_state.h"
#include "platform/base/signal_cleanup.h"
#include "platform/dos/dos_entry.h"
#include "platform/dos/dos_find.h"
#include "platform/dos/dos_host.h"

namespace {

constexpr int OPEN_FLAGS[] = {O_RDONLY, O_WRONLY, O_RDWR};
constexpr int NO_SUCH_ACCESS = 3;
constexpr mode_t WRITABLE_MODE = 0666;  // the umask takes its share
constexpr mode_t READ_ONLY_MODE = 0444;

// What the services know of each handle they opened: its drive, for the
// critical-error hook (a handle opened elsewhere reports the current drive),
// and its file, so that a create never truncates a file open for reading.
struct OpenFile {
    int drive = -1;  // -1: not opened here, or closed
    bool reading = false;
    dev_t device = 0;
    ino_t inode = 0;
    // As the open found them, for a copy of the file.
    mode_t mode = 0;
    std::uint64_t size = 0;
    std::uint64_t allocated = 0;
};
std::vector<OpenFile> open_files;

// Pre: info is the handle's status, when it is opened for reading.
void remember_file(int handle, int drive, bool reading, const struct stat* info) {
    if (static_cast<std::size_t>(handle) >= open_files.size()) {
        open_files.resize(static_cast<std::size_t>(handle) + 1);
    }
    OpenFile& file = open_files[static_cast<std::size_t>(handle)];
    // Only a file open for reading is ever compared with a create's target.
    file = OpenFile{drive, reading, info ? info->st_dev : 0, info ? info->st_ino : 0};
    if (info) {
        file.mode = info->st_mode;
        file.size = static_cast<std::uint64_t>(info->st_size);
        file.allocated = allocated_bytes(*info);
    }
}

int drive_of(int handle) {
    if (static_cast<std::size_t>(handle) < open_files.size() &&
        open_files[static_cast<std::size_t>(handle)].drive >= 0) {
        return open_files[static_cast<std::size_t>(handle)].drive;
    }
    return dos_state().current_drive;
}

bool is_open_for_reading(const struct stat& info) {
    return open_for_reading(info.st_dev, info.st_ino);
}

std::string host_parent(const std::string& host) {
    const std::size_t slash = host.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : host.substr(0, slash);
}

// A descriptor below the first handle (stdin closed, say) is moved up.
int raised_handle(int fd) {
    if (fd >= FIRST_FILE_HANDLE) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, FIRST_FILE_HANDLE);
    const int err = errno;
    ::close(fd);
    errno = err;
    return moved;
}

bool read_only(const struct stat& info) {
    return host_read_only(info);
}

// found, when given, is the identity the opened file must have: the open's
// own status is then taken with what tells it (the same one call where there
// is a birth time); another file is refused with *another set.
CallResult open_at(int directory_fd, const char* name, int flags, int drive, bool writing,
                   int& handle, FileTime* time = nullptr, const EntryIdentity* found = nullptr,
                   bool* another = nullptr) {
    const int opened_flags = flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    const int fd = ::openat(directory_fd, name, opened_flags, 0);
    if (fd < 0) {
        // A link met where none was found is not followed: it is not the entry.
        if (errno == ELOOP && (flags & O_NOFOLLOW)) {
            if (found && another) *another = true;
            return call_error(DOS_ACCESS_DENIED, drive);
        }
        return call_failed(errno, drive, writing, DOS_FILE_NOT_FOUND);
    }
    struct stat info {};
    EntryIdentity now;
    const int status = found ? host_open_status(fd, info, now) : ::fstat(fd, &info);
    if (status == 0 && found && !host_same_entry(*found, now)) {
        ::close(fd);
        if (another) *another = true;
        return call_error(DOS_FILE_NOT_FOUND, drive);
    }
    // Only regular files: a FIFO or a device would hang or never end a copy.
    // O_NONBLOCK, which kept the open itself from waiting on one, stays: a
    // regular file's reads and writes never heed it.
    if (status != 0 || !S_ISREG(info.st_mode) || (writing && read_only(info))) {
        ::close(fd);
        return call_error(DOS_ACCESS_DENIED, drive);
    }
    handle = raised_handle(fd);
    if (handle < 0) return call_failed(errno, drive, writing);
    remember_file(handle, drive, (flags & O_ACCMODE) != O_WRONLY, &info);
    if (time) {
        *time = file_time_from_host(info.st_mtim.tv_sec,
                                    static_cast<std::int32_t>(info.st_mtim.tv_nsec));
    }
    return call_ok(drive);
}

CallResult open_resolved(const ResolvedPath& file, int flags, bool writing, int& handle) {
    return open_at(AT_FDCWD, file.host.c_str(), flags, file.drive, writing, handle);
}

// The handle of a descriptor made here for writing, a regular file's: its
// O_NONBLOCK, if any, changes nothing.
CallResult take_written(int fd, int drive, int& handle) {
    handle = raised_handle(fd);
    if (handle < 0) return call_failed(errno, drive, true);
    remember_file(handle, drive, false, nullptr);
    return call_ok(drive);
}

// An existing file of that name, opened without truncating it until it is
// known to be neither a link, nor anything but a regular file, nor a file
// open for reading.
CallResult reopen_existing(int at, const char* name, int drive, int& handle, bool* found_link) {
    struct stat info {};
    if (::fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return call_failed(errno, drive, true);
    if (S_ISLNK(info.st_mode) && found_link) *found_link = true;
    if (!S_ISREG(info.st_mode) || read_only(info)) return call_error(DOS_ACCESS_DENIED, drive);
    if (is_open_for_reading(info)) return call_error(DOS_SHARING_VIOLATION, drive);
    constexpr int REOPEN_FLAGS = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    const int fd = ::openat(at, name, REOPEN_FLAGS);
    if (fd < 0) {
        if (errno == ELOOP && found_link) *found_link = true;
        if (errno == ELOOP || errno == ENXIO) return call_error(DOS_ACCESS_DENIED, drive);
        return call_failed(errno, drive, true, DOS_PATH_NOT_FOUND);
    }
    struct stat opened {};
    // The name may have been given to another file since the look.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || read_only(opened) ||
        is_open_for_reading(opened)) {
        const bool shared = is_open_for_reading(opened);
        ::close(fd);
        return call_error(shared ? DOS_SHARING_VIOLATION : DOS_ACCESS_DENIED, drive);
    }
    if (::ftruncate(fd, 0) != 0) {
        const int err = errno;
        ::close(fd);
        return call_failed(err, drive, true);
    }
    return take_written(fd, drive, handle);
}

}  // namespace

int handle_drive(int handle) {
    return drive_of(handle);
}

// EBADF comes both for a closed handle and for one open the other way.
CallResult handle_failed(int err, int handle, bool writing) {
    CallResult result = call_failed(err, drive_of(handle), writing);
    if (err == EBADF && ::fcntl(handle, F_GETFL) != -1) result.error = DOS_ACCESS_DENIED;
    return result;
}

bool is_full_disk(int err) {
    return err == ENOSPC || err == EDQUOT || err == EFBIG;
}

bool opened_sparse(int handle) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= open_files.size()) return false;
    const OpenFile& file = open_files[static_cast<std::size_t>(handle)];
    return file.drive >= 0 && file.reading && file.allocated < file.size;
}

bool open_for_reading(std::uint64_t device, std::uint64_t inode) {
    for (const OpenFile& file : open_files) {
        if (file.drive >= 0 && file.reading && file.device == device && file.inode == inode) {
            return true;
        }
    }
    return false;
}

bool opened_for_reading(int handle, unsigned& mode, std::uint64_t& size) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= open_files.size()) return false;
    const OpenFile& file = open_files[static_cast<std::size_t>(handle)];
    if (file.drive < 0 || !file.reading) return false;
    mode = file.mode;
    size = file.size;
    return true;
}

int handle_for_written(int fd, int drive) {
    const int handle = raised_handle(fd);
    if (handle >= 0) remember_file(handle, drive, false, nullptr);
    return handle;
}

void dos_close_quietly(int handle) {
    if (handle < FIRST_FILE_HANDLE) return;
    if (static_cast<std::size_t>(handle) < open_files.size()) {
        open_files[static_cast<std::size_t>(handle)] = OpenFile{};
    }
    signal_cleanup_closed(handle);
    ::close(handle);
}

namespace {

// A handle a run left open (a copy abandoned keeps its own) is closed here,
// or the next session would find it in its table.
void open_files_reset() {
    for (std::size_t handle = 0; handle < open_files.size(); ++handle) {
        if (open_files[handle].drive >= 0) dos_close_quietly(static_cast<int>(handle));
    }
    open_files.clear();
}
bool open_files_fresh() {
    return open_files.empty();
}
ModuleRecords records("platform/dos/dos_file", "records open_files", open_files_reset,
                      open_files_fresh, [] { open_files.emplace_back(); });

}  // namespace

int dos_open(const std::string& path, int access, int& handle) {
    handle = 0;
    if (access < 0 || access > NO_SUCH_ACCESS) return -1;
    if (access == NO_SUCH_ACCESS) return DOS_INVALID_ACCESS;
    return dos_call([&] {
        ResolvedPath file;
        const CallResult found = resolve_dos_path(path, PathTarget::existing, file);
        if (found.error != DOS_OK) return found;
        return open_resolved(file, OPEN_FLAGS[access], access != ACCESS_READ, handle);
    });
}

int dos_create(const std::string& path, int attributes, int& handle) {
    handle = 0;
    return dos_call([&] {
        ResolvedPath file;
        const CallResult found = resolve_dos_path(path, PathTarget::parent, file);
        if (found.error != DOS_OK) return found;
        if (file.exists) {
            struct stat info {};
            // A dangling link would create its target wherever it points; a
            // file open for reading may be the source of a copy onto itself.
            if (::stat(file.host.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
                read_only(info) || is_open_for_reading(info)) {
                return call_error(DOS_ACCESS_DENIED, file.drive);
            }
        }
        const mode_t mode = (attributes & ATTRIBUTE_READ_ONLY) ? READ_ONLY_MODE : WRITABLE_MODE;
        constexpr int CREATE_FLAGS =
            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
        const int fd = ::open(file.host.c_str(), CREATE_FLAGS, mode);
        if (fd < 0) return call_failed(errno, file.drive, true, DOS_PATH_NOT_FOUND);
        struct stat created {};
        // Something other than a file may have taken the name since the check.
        if (::fstat(fd, &created) != 0 || !S_ISREG(created.st_mode)) {
            ::close(fd);
            return call_error(DOS_ACCESS_DENIED, file.drive);
        }
        if (!file.exists) name_added(host_parent(file.host), file.name);
        return take_written(fd, file.drive, handle);
    });
}

int dos_read(int handle, void* buffer, std::size_t count, std::size_t& read) {
    read = 0;
    if (handle < FIRST_FILE_HANDLE) return DOS_INVALID_HANDLE;
    char* bytes = static_cast<char*>(buffer);
    bool at_end = false;
    while (read < count && !at_end) {
        const int error = dos_call([&] {
            ssize_t n = 0;
            do {
                n = ::read(handle, bytes + read, count - read);
            } while (n < 0 && errno == EINTR);
            if (n < 0) return handle_failed(errno, handle, false);
            at_end = n == 0;
            read += static_cast<std::size_t>(n);
            return call_ok(drive_of(handle));
        });
        if (error != DOS_OK) return error;
    }
    return DOS_OK;
}

int dos_write(int handle, const void* data, std::size_t count, std::size_t& written) {
    written = 0;
    if (handle < FIRST_FILE_HANDLE) return DOS_INVALID_HANDLE;
    const char* bytes = static_cast<const char*>(data);
    bool full = false;
    while (written < count && !full) {
        const int error = dos_call([&] {
            ssize_t n = 0;
            do {
                n = ::write(handle, bytes + written, count - written);
            } while (n < 0 && errno == EINTR);
            if (n < 0 && is_full_disk(errno)) n = 0;
            if (n < 0) return handle_failed(errno, handle, true);
            full = n == 0;
            written += static_cast<std::size_t>(n);
            return call_ok(drive_of(handle));
        });
        if (error != DOS_OK) return error;
    }
    return DOS_OK;
}

int dos_rewind(int handle) {
    if (handle < FIRST_FILE_HANDLE) return DOS_INVALID_HANDLE;
    return dos_call([&] {
        if (::lseek(handle, 0, SEEK_SET) != 0) return handle_failed(errno, handle, false);
        return call_ok(drive_of(handle));
    });
}

int dos_close(int handle) {
    if (handle < FIRST_FILE_HANDLE) return DOS_INVALID_HANDLE;
    const int drive = drive_of(handle);
    if (static_cast<std::size_t>(handle) < open_files.size()) {
        open_files[static_cast<std::size_t>(handle)] = OpenFile{};
    }
    signal_cleanup_closed(handle);
    if (::close(handle) == 0) return DOS_OK;
    // The descriptor is gone whatever close says: a retry could close another.
    return call_failed(errno, drive, true).error;
}

int dos_delete(const std::string& path) {
    return dos_call([&] {
        ResolvedPath file;
        const CallResult found = resolve_dos_path(path, PathTarget::existing, file);
        if (found.error != DOS_OK) return found;
        struct stat info {};
        if (::lstat(file.host.c_str(), &info) != 0) return call_failed(errno, file.drive, false);
        if (S_ISLNK(info.st_mode)) {
            struct stat target {};
            // A link counts as what it points to; a dangling one as itself.
            if (::stat(file.host.c_str(), &target) == 0) info = target;
        }
        if (S_ISDIR(info.st_mode) || (!S_ISLNK(info.st_mode) && read_only(info))) {
            return call_error(DOS_ACCESS_DENIED, file.drive);
        }
        if (::unlink(file.host.c_str()) != 0) return call_failed(errno, file.drive, true);
        name_removed(host_parent(file.host));
        return call_ok(file.drive);
    });
}

int dos_get_attributes(const std::string& path, int& attributes) {
    attributes = 0;
    return dos_call([&] {
        ResolvedPath file;
        const CallResult found = resolve_dos_path(path, PathTarget::existing, file);
        if (found.error != DOS_OK) return found;
        FindEntry entry;
        const int err = host_entry(AT_FDCWD, file.host.c_str(), entry);
        if (err != 0) return call_failed(err, file.drive, false);
        // A drive's root is a directory whatever its host name.
        if (file.components.empty()) entry.attribute &= ~ATTRIBUTE_HIDDEN;
        attributes = entry.attribute;
        return call_ok(file.drive);
    });
}

int dos_get_file_time(int handle, FileTime& time) {
    if (handle < FIRST_FILE_HANDLE) return DOS_INVALID_HANDLE;
    return dos_call([&] {
        struct stat info {};
        if (::fstat(handle, &info) != 0) return handle_failed(errno, handle, false);
        time = file_time_from_host(info.st_mtim.tv_sec,
                                   static_cast<std::int32_t>(info.st_mtim.tv_nsec));
        return call_ok(drive_of(handle));
    });
}

int dos_set_file_time(int handle, const FileTime& time) {
    if (handle < FIRST_FILE_HANDLE) return DOS_INVALID_HANDLE;
    return dos_call([&] {
        struct timespec times[2] = {};
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = static_cast<time_t>(time.seconds);
        times[1].tv_nsec = time.nanoseconds;
        if (::futimens(handle, times) != 0) return handle_failed(errno, handle, true);
        return call_ok(drive_of(handle));
    });
}

int dos_same_file(const std::string& first, const std::string& second) {
    ResolvedPath a, b;
    if (resolve_dos_path(first, PathTarget::existing, a).error != DOS_OK) return 0;
    if (resolve_dos_path(second, PathTarget::existing, b).error != DOS_OK) return 0;
    struct stat x {
    }, y{};
    if (::stat(a.host.c_str(), &x) != 0 || ::stat(b.host.c_str(), &y) != 0) return 0;
    return x.st_dev == y.st_dev && x.st_ino == y.st_ino ? 1 : 0;
}

int dos_open_entry(const EntryPlace& place, int access, int& handle, FileTime* time,
                   bool* another) {
    handle = 0;
    if (another) *another = false;
    if (access < 0 || access > NO_SUCH_ACCESS) return -1;
    if (access == NO_SUCH_ACCESS) return DOS_INVALID_ACCESS;
    if (!place.directory) return DOS_PATH_NOT_FOUND;
    if (!is_single_name(place.name)) return DOS_FILE_NOT_FOUND;
    const int at = place.directory->fd();
    const char* name = place.name.c_str();
    const int drive = place.directory->drive();
    // While no key has been read since the find, its status stands for the
    // file's and the open takes no other.
    const bool waited = place.identity && place.found.keys_read_before != keys_read();
    const int follow = place.is_link ? 0 : O_NOFOLLOW;
    return dos_call([&] {
        if (!waited) {
            return open_at(at, name, OPEN_FLAGS[access] | follow, drive, access != ACCESS_READ,
                           handle, time);
        }
        host_identity_checked();
        if (place.is_link) {
            // The identity is the link's own; the open gives what it points to.
            struct stat info {};
            EntryIdentity now;
            if (const int error = host_status(at, name, info, now); error != 0) {
                return call_failed(error, drive, access != ACCESS_READ, DOS_FILE_NOT_FOUND);
            }
            if (!S_ISLNK(info.st_mode) || !host_same_entry(*place.identity, now)) {
                if (another) *another = true;
                return call_error(DOS_FILE_NOT_FOUND, drive);
            }
            return open_at(at, name, OPEN_FLAGS[access], drive, access != ACCESS_READ, handle,
                           time);
        }
        return open_at(at, name, OPEN_FLAGS[access] | O_NOFOLLOW, drive, access != ACCESS_READ,
                       handle, time, &*place.identity, another);
    });
}

int dos_create_entry(const DirectoryRef& directory, const std::string& name, int& handle,
                     bool* found_link) {
    handle = 0;
    if (found_link) *found_link = false;
    if (!directory) return DOS_PATH_NOT_FOUND;
    if (!is_single_name(name)) return DOS_ACCESS_DENIED;
    const int at = directory->fd();
    const int drive = directory->drive();
    return dos_call([&] {
        constexpr int NEW_FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
        const int fd = ::openat(at, name.c_str(), NEW_FLAGS, WRITABLE_MODE);
        if (fd >= 0) {
            names_changed();
            return take_written(fd, drive, handle);
        }
        if (errno != EEXIST) return call_failed(errno, drive, true, DOS_PATH_NOT_FOUND);
        return reopen_existing(at, name.c_str(), drive, handle, found_link);
    });
}
