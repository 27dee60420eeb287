/*
 * Opens directories as handles that stay held, and checks, deletes and compares the entries found
 * in them by handle and exact name. A typed path is turned into a host path by resolve_dos_path; a
 * found entry comes as an EntryPlace, whose directory handle serves as the base of the *at calls.
 * Work that can fail on the host mostly runs in a lambda given to dos_call, which yields the DOS
 * error code. A delete relies on the find's attribute byte while no key has been read since, and
 * otherwise takes the status again and compares identities.
 */
#include "platform/dos/dos_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/backend.h"
#include "platform/base/host_user.h"
#include "platform/dos/dos_host.h"

namespace {

// O_PATH gives a descriptor that only marks the place: it serves as a base for *at calls and for
// fstat, needs no read permission on the directory, and cannot be used to list it.
constexpr int PATH_HANDLE_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;

bool read_only(const struct stat& info) {
    return host_read_only(info);
}

// A place without a directory has no drive of its own, so errors are then reported against the
// current drive.
int drive_of(const EntryPlace& place) {
    return place.directory ? place.directory->drive() : dos_state().current_drive;
}

}  // namespace

bool is_single_name(std::string_view name) {
    // The explicit length 2 keeps the NUL in the set; without it the view would end at the slash.
    // "a\b" passes as one name, while "a/b" would make the *at calls walk a path.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

int dos_open_directory(const std::string& path, DirectoryRef& directory) {
    directory.reset();
    return dos_call([&] {
        ResolvedPath resolved;
        const CallResult found = resolve_dos_path(path, PathTarget::directory, resolved);
        if (found.error != DOS_OK) return found;
        const int fd = ::open(resolved.host.c_str(), PATH_HANDLE_FLAGS);
        if (fd < 0) return call_failed(errno, resolved.drive, false, DOS_PATH_NOT_FOUND);
        directory = std::make_shared<const DirectoryHandle>(fd, resolved.drive);
        return call_ok(resolved.drive);
    });
}

int dos_open_subdirectory(const DirectoryRef& parent, const std::string& name,
                          DirectoryRef& directory) {
    // The output is cleared before parent is looked at, so the two must be different variables:
    // passing one for both would always give -1.
    directory.reset();
    if (!parent || !is_single_name(name)) return -1;
    // With O_DIRECTORY and O_NOFOLLOW together, a symbolic link under this name makes the open
    // fail, even when it points to a directory.
    const int fd = ::openat(parent->fd(), name.c_str(), PATH_HANDLE_FLAGS | O_NOFOLLOW);
    if (fd < 0) return -1;
    struct stat info {};
    // "." is looked up inside it, so this asks for the right to enter it.
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || ::faccessat(fd, ".", X_OK, 0) != 0) {
        ::close(fd);
        return -1;
    }
    directory = std::make_shared<const DirectoryHandle>(fd, parent, name, info.st_dev, info.st_ino);
    return 0;
}

int dos_entry_status(const EntryPlace& place, EntryStatus& status) {
    status = EntryStatus{};
    if (!place.directory) return DOS_PATH_NOT_FOUND;
    // A name that cannot be a single entry counts as nothing there: success with exists false,
    // unlike a null directory, which is an error.
    if (!is_single_name(place.name)) return DOS_OK;
    return dos_call([&] {
        struct stat info {};
        if (const int error =
                host_status(place.directory->fd(), place.name.c_str(), info, status.identity);
            error != 0) {
            // A missing entry is an answer, not a failure, so callers must test status.exists as
            // well as the return value.
            if (error == ENOENT) return call_ok(drive_of(place));
            return call_failed(error, drive_of(place), false);
        }
        status.exists = true;
        status.is_link = S_ISLNK(info.st_mode);
        status.is_regular = S_ISREG(info.st_mode);
        if (status.is_regular) {
            status.size = static_cast<std::uint64_t>(info.st_size);
            status.allocated = allocated_bytes(info);
        }
        return call_ok(drive_of(place));
    });
}

int fresh_found_attribute(const EntryPlace& place) {
    // The counts must be equal: facts taken at count 12 are stale once keys_read() gives 13.
    if (place.found.attribute < 0 || place.found.keys_read_before != keys_read()) return -1;
    return place.found.attribute;
}

int dos_delete_entry(const EntryPlace& place) {
    if (!place.directory) return DOS_PATH_NOT_FOUND;
    if (!is_single_name(place.name)) return DOS_FILE_NOT_FOUND;
    const int at = place.directory->fd();
    const char* name = place.name.c_str();
    // A link's kind is what it points to, which the find looked at: its own
    // status is taken again all the same.
    if (const int fresh = fresh_found_attribute(place);
        fresh >= 0 && place.identity && !place.is_link) {
        // Either bit refuses the delete before any system call: a hidden directory, 0x12, leaves
        // 0x10 under the mask, while a plain hidden file, 0x02, leaves 0 and goes on.
        if (fresh & (ATTRIBUTE_DIRECTORY | ATTRIBUTE_READ_ONLY)) {
            return call_error(DOS_ACCESS_DENIED, drive_of(place)).error;
        }
        return dos_call([&] {
            if (::unlinkat(at, name, 0) == 0) {
                names_changed();
                return call_ok(drive_of(place));
            }
            // A directory in the name is refused by the unlink itself.
            if (errno == EISDIR) return call_error(DOS_ACCESS_DENIED, drive_of(place));
            return call_failed(errno, drive_of(place), true);
        });
    }
    return dos_call([&] {
        struct stat info {};
        EntryIdentity now;
        if (const int error = host_status(at, name, info, now); error != 0) {
            return call_failed(error, drive_of(place), false);
        }
        // The status the delete takes anyway says whether this is still the
        // found file; a link in a file's place, or a file in a link's, is
        // told apart by its kind too.
        host_identity_checked();
        // The test for a missing identity comes first, as the comparison after it dereferences the
        // optional.
        if (!place.identity || !host_same_entry(*place.identity, now) ||
            S_ISLNK(info.st_mode) != place.is_link) {
            return call_error(DOS_FILE_NOT_FOUND, drive_of(place));
        }
        // From here info describes the target if there is one, so S_ISLNK(info.st_mode) stays true
        // below only for a dangling link. A link to a directory or to a read-only file is
        // therefore refused, and a dangling one can be removed.
        if (S_ISLNK(info.st_mode)) {
            struct stat target {};
            // A link counts as what it points to; a dangling one as itself.
            if (::fstatat(at, name, &target, 0) == 0) info = target;
        }
        if (S_ISDIR(info.st_mode) || (!S_ISLNK(info.st_mode) && read_only(info))) {
            return call_error(DOS_ACCESS_DENIED, drive_of(place));
        }
        // With flags 0 this removes the name itself, so a link goes and its target stays; a
        // directory is never removed.
        if (::unlinkat(at, name, 0) != 0) return call_failed(errno, drive_of(place), true);
        names_changed();
        return call_ok(drive_of(place));
    });
}

namespace {
// Counted, never reset: tests and benches take differences.
std::uint64_t free_space_readings = 0;
}  // namespace

int dos_directory_space(const DirectoryRef& directory, DirectorySpace& space) {
    space = DirectorySpace{};
    struct statvfs host {};
    if (!directory) return DOS_INVALID_DRIVE;
    // Counted before the call, so a failed reading counts too, but a null directory does not.
    ++free_space_readings;
    if (::fstatvfs(directory->fd(), &host) != 0) return DOS_INVALID_DRIVE;
    // The block counts of statvfs are in units of f_frsize, not f_bsize: 1000 available blocks of
    // 4096 give 4096000 bytes.
    const auto unit = static_cast<std::uint64_t>(host.f_frsize);
    space.free = static_cast<std::uint64_t>(host.f_bavail) * unit;
    space.block = static_cast<std::uint64_t>(host.f_bsize);
    space.total = static_cast<std::uint64_t>(host.f_blocks) * unit;
    return DOS_OK;
}

int dos_directory_free_space(const DirectoryRef& directory, std::uint64_t& bytes) {
    DirectorySpace space;
    const int error = dos_directory_space(directory, space);
    // On failure this is 0, because dos_directory_space clears the struct first.
    bytes = space.free;
    return error;
}

std::uint64_t dos_free_space_readings() {
    return free_space_readings;
}

int dos_path_reaches_entry(const std::string& path, const EntryPlace& place) {
    if (!place.directory || !is_single_name(place.name)) return 0;
    ResolvedPath resolved;
    if (resolve_dos_path(path, PathTarget::existing, resolved).error != DOS_OK) return 0;
    struct stat named {
    }, found{};
    if (::stat(resolved.host.c_str(), &named) != 0) return 0;
    // The stat above follows links in the typed path. For an entry found as a link the target is
    // compared as well; for another entry, a link now under its name is compared as itself and
    // does not match its target.
    const int follow = place.is_link ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::fstatat(place.directory->fd(), place.name.c_str(), &found, follow) != 0) return 0;
    return named.st_dev == found.st_dev && named.st_ino == found.st_ino ? 1 : 0;
}

int dos_same_directory(const DirectoryRef& first, const DirectoryRef& second) {
    if (!first || !second) return 0;
    struct stat a {
    }, b{};
    if (::fstat(first->fd(), &a) != 0 || ::fstat(second->fd(), &b) != 0) return 0;
    // Inode numbers are unique only within one file system, so the device must match too.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino ? 1 : 0;
}
