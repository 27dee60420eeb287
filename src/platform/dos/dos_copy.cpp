#include "platform/dos/dos_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/base/host_user.h"
#include "platform/base/module_state.h"
#include "platform/base/signal_cleanup.h"
#include "platform/dos/copy_keeping.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_host.h"

namespace {

constexpr mode_t PERMISSION_BITS = 0777;
constexpr mode_t OWNER_READ_WRITE = 0600;
constexpr mode_t NEW_FILE_MODE = 0666;  // the umask takes its share
constexpr int RANDOM_CHARACTERS = 10;
constexpr int NAME_ATTEMPTS = 100;
constexpr std::string_view NAME_CHARACTERS = "0123456789abcdefghijklmnopqrstuvwxyz";

std::uint64_t first_seed() {
    std::uint64_t seed = 0;
    if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed)) {
        seed =
            static_cast<std::uint64_t>(::getpid()) << 32 ^ reinterpret_cast<std::uintptr_t>(&seed);
    }
    return seed;
}

// splitmix64: names need only be unlikely to meet, the create is exclusive.
std::string random_name() {
    static std::uint64_t state = first_seed();
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    std::string name = COPY_TEMPORARY_PREFIX;
    for (int i = 0; i < RANDOM_CHARACTERS; ++i) {
        name += NAME_CHARACTERS[z % NAME_CHARACTERS.size()];
        z /= NAME_CHARACTERS.size();
    }
    return name;
}

// A new file of a fresh name, never through a link; a signal that ends the
// program from here on removes it.
CallResult create_temporary(int at, int drive, mode_t mode, std::string& name, int& handle,
                            struct stat& made) {
    constexpr int FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        name = random_name();
        // Named to the handler before it exists: a signal just after the
        // open would otherwise leave the new file behind.
        signal_cleanup_temporary(at, name);
        const int fd = ::openat(at, name.c_str(), FLAGS, mode);
        if (fd < 0) signal_cleanup_temporary(-1, {});
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return call_failed(errno, drive, true, DOS_PATH_NOT_FOUND);
        if (::fstat(fd, &made) != 0 || (handle = handle_for_written(fd, drive)) < 0) {
            const int err = errno;
            ::unlinkat(at, name.c_str(), 0);
            signal_cleanup_temporary(-1, {});
            handle = 0;
            return call_failed(err, drive, true);
        }
        return call_ok(drive);
    }
    return call_error(DOS_ACCESS_DENIED, drive);
}

// taken tells a name found holding something.
CallResult link_nameless(int handle, int at, int drive, const std::string& name, bool& taken) {
    const int error = dos_link_nameless(handle, at, name);
    if (error == 0) return call_ok(drive);
    taken = error == EEXIST;
    return call_failed(error, drive, true, DOS_PATH_NOT_FOUND);
}

// Over an existing file, or only where nothing stands (what begin was told);
// a file system without the exclusive rename gets the plain one.
CallResult give_name(int at, int drive, const std::string& from, const std::string& to,
                     bool replacing, bool* taken = nullptr) {
    int renamed = replacing ? -1 : ::renameat2(at, from.c_str(), at, to.c_str(), RENAME_NOREPLACE);
    if (replacing || (renamed != 0 && errno == EINVAL)) {
        renamed = ::renameat(at, from.c_str(), at, to.c_str());
    }
    if (renamed != 0 && taken) *taken = !replacing && errno == EEXIST;
    if (renamed != 0) return call_failed(errno, drive, true, DOS_PATH_NOT_FOUND);
    return call_ok(drive);
}

int host_clone(int source_fd, int target_fd) {
    return ::ioctl(target_fd, FICLONE, source_fd) == 0 ? 0 : errno;
}

CloneCall clone_call = host_clone;
ModuleRecords clone_records(
    "platform/dos/dos_copy", "clone_records clone_call", [] { clone_call = host_clone; },
    [] { return clone_call == host_clone; }, [] { clone_call = nullptr; });

CloneOutcome clone_refusal(int error) {
    switch (error) {
        case EOPNOTSUPP:
        case ENOTTY:
        case ENOSYS:
        case EXDEV:
            return CloneOutcome::unsupported;
        // Per file: a file system that clones may still refuse this one (a
        // file kept without checksums, a swap file, no room for the clone's
        // own records, a size the target may not have).
        case EINVAL:
        case ENOSPC:
        case EDQUOT:
        case EPERM:
        case ETXTBSY:
        case EBADF:
        case EFBIG:
            return CloneOutcome::declined;
        default:
            return CloneOutcome::failed;
    }
}

NamingHook naming_hook = nullptr;
ModuleRecords naming_records(
    "platform/dos/dos_copy", "naming_records naming_hook", [] { naming_hook = nullptr; },
    [] { return naming_hook == nullptr; }, [] { naming_hook = [](int, const char*) {}; });

// Counted, never reset: tests and benches take differences.
std::uint64_t destination_lookups = 0;

constexpr std::size_t DIRECTORY_READ_BYTES = 32 * 1024;

bool holds(int at, const std::string& name, std::uint64_t device, std::uint64_t inode) {
    struct stat named {};
    return ::fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           named.st_dev == device && named.st_ino == inode;
}

// The copy under the name only if it is the temporary's name that holds it
// (another program may have put something else there while it was made),
// and only if the name holds it afterwards.
CallResult name_checked(int at, int drive, const std::string& temporary, const std::string& name,
                        bool replacing, std::uint64_t device, std::uint64_t inode, bool& taken) {
    // An old file is not given up for what is not the copy.
    if (replacing && !holds(at, temporary, device, inode)) {
        return call_error(DOS_ACCESS_DENIED, drive);
    }
    if (naming_hook) naming_hook(at, temporary.c_str());
    const CallResult named = give_name(at, drive, temporary, name, replacing, &taken);
    if (named.error == DOS_OK && !holds(at, name, device, inode)) {
        return call_error(DOS_ACCESS_DENIED, drive);
    }
    return named;
}

// What the replaced file keeps, given to the temporary.
bool keep_replaced(int at, int handle, const CopyDestination& replaced, unsigned source_mode,
                   const struct stat& made) {
    KeptAccess kept;
    return kept_access_read(at, replaced.name, replaced.inode, source_mode, kept) == 0 &&
           kept_access_give(handle, made, kept);
}

}  // namespace

int dos_create_nameless(int directory_fd, unsigned mode) {
    if (!host_has_proc_fds()) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::openat(directory_fd, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, static_cast<mode_t>(mode));
}

int dos_link_nameless(int handle, int directory_fd, const std::string& name) {
    if (::linkat(handle, "", directory_fd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == ENOENT) {
        char self[40];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", handle);
        if (::linkat(AT_FDCWD, self, directory_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    }
    return errno;
}

int dos_copy_destination(const DirectoryRef& directory, const std::string& name,
                         CopyDestination& found) {
    found = CopyDestination{};
    found.name = name;
    if (!directory) return DOS_PATH_NOT_FOUND;
    if (!is_single_name(name)) return DOS_ACCESS_DENIED;
    const int at = directory->fd();
    const int drive = directory->drive();
    ++destination_lookups;
    return dos_call([&] {
        struct stat info {};
        if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return call_ok(drive);
            return call_failed(errno, drive, false, DOS_PATH_NOT_FOUND);
        }
        found.exists = true;
        found.is_link = S_ISLNK(info.st_mode);
        found.is_regular = S_ISREG(info.st_mode);
        found.read_only = host_read_only(info);
        found.is_source = open_for_reading(info.st_dev, info.st_ino);
        found.inode = info.st_ino;
        found.mode = info.st_mode & PERMISSION_BITS;
        found.uid = info.st_uid;
        found.gid = info.st_gid;
        return call_ok(drive);
    });
}

std::uint64_t dos_copy_destination_lookups() {
    return destination_lookups;
}

int dos_directory_names(const DirectoryRef& directory,
                        const std::function<void(std::string_view)>& each) {
    if (!directory) return DOS_PATH_NOT_FOUND;
    // The held handle only searches; reading the names takes a handle of its own.
    const int fd = ::openat(directory->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return DOS_ACCESS_DENIED;
    std::vector<char> buffer(DIRECTORY_READ_BYTES);
    int error = DOS_OK;
    for (;;) {
        const ssize_t got = ::getdents64(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = DOS_ACCESS_DENIED;
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") each(name);
            at += entry->d_reclen;
        }
    }
    ::close(fd);
    return error;
}

PendingCopy::~PendingCopy() {
    discard();
}

int PendingCopy::begin(int source, const DirectoryRef& directory, const CopyDestination& replaced) {
    discard();
    taken_ = false;
    if (!directory) return DOS_PATH_NOT_FOUND;
    unsigned source_mode = 0;
    std::uint64_t source_size = 0;
    // What the open found spares a look of its own.
    if (!opened_for_reading(source, source_mode, source_size)) {
        struct stat from {};
        if (source < FIRST_FILE_HANDLE || ::fstat(source, &from) != 0) return DOS_INVALID_HANDLE;
        source_mode = from.st_mode;
        source_size = static_cast<std::uint64_t>(from.st_size);
    }
    // A temporary that replaces a file is its owner's alone until it has
    // what the old file keeps.
    const mode_t mode =
        replaced.exists ? OWNER_READ_WRITE : (source_mode & PERMISSION_BITS) | OWNER_READ_WRITE;
    const int at = directory->fd();
    const int drive = directory->drive();
    struct stat made {};
    if (!replaced.exists) {
        const int fd = dos_create_nameless(at, mode);
        if (fd >= 0 && ::fstat(fd, &made) == 0 && (handle_ = handle_for_written(fd, drive)) >= 0) {
            nameless_ = true;
        } else if (fd >= 0) {
            ::close(fd);
            handle_ = 0;
        }
    }
    const int error = nameless_ ? DOS_OK : dos_call([&] {
        return create_temporary(at, drive, mode, temporary_, handle_, made);
    });
    if (error != DOS_OK) {
        temporary_.clear();
        return error;
    }
    directory_ = directory;
    source_ = source;
    source_size_ = source_size;
    device_ = made.st_dev;
    inode_ = made.st_ino;
    replacing_ = replaced.exists;
    refused_ = replacing_ && !keep_replaced(at, handle_, replaced, source_mode, made);
    return DOS_OK;
}

void set_naming_hook(NamingHook hook) {
    naming_hook = hook;
}

void set_clone_call(CloneCall call) {
    clone_call = call ? call : host_clone;
}

CloneOutcome PendingCopy::clone() {
    if (handle_ == 0 || refused_) return CloneOutcome::failed;
    int error = 0;
    do {
        error = clone_call(source_, handle_);
    } while (error == EINTR);
    if (error == 0) {
        struct stat made {};
        if (::fstat(handle_, &made) == 0 &&
            static_cast<std::uint64_t>(made.st_size) == source_size_)
            return CloneOutcome::cloned;
        // Said and not done: whatever it left goes, and the data is copied.
        return restart() ? CloneOutcome::declined : CloneOutcome::failed;
    }
    const CloneOutcome refusal = clone_refusal(error);
    if (refusal == CloneOutcome::failed) return refusal;
    // A refusal part way must not leave part of a clone under the data.
    return restart() ? refusal : CloneOutcome::failed;
}

// The temporary empty and both files at their start, as begin left them.
// A file that is empty already is not truncated: ext4 would take a
// truncation to nothing for a file being replaced and write the copy out at
// its close.
bool PendingCopy::restart() {
    struct stat made {};
    if (::fstat(handle_, &made) != 0) return false;
    if (made.st_size != 0 && ::ftruncate(handle_, 0) != 0) return false;
    return ::lseek(handle_, 0, SEEK_SET) == 0 && ::lseek(source_, 0, SEEK_SET) == 0;
}

bool PendingCopy::fill(CopyWatch* watch) {
    if (handle_ == 0 || refused_) return false;
    std::uint64_t copied = 0;
    // A source that shrank while it was copied is not whole.
    return dos_copy_rest(source_, handle_, &copied, watch, source_size_) && copied >= source_size_;
}

bool PendingCopy::finish(const std::string& name, const FileTime& time) {
    if (handle_ == 0) return false;
    if (nameless_) return finish_nameless(name, time);
    bool sound = !refused_ && dos_set_file_time(handle_, time) == DOS_OK;
    const int handle = handle_;
    handle_ = 0;
    if (dos_close(handle) != DOS_OK) sound = false;
    if (sound && is_single_name(name)) {
        const int at = directory_->fd();
        const int drive = directory_->drive();
        sound = dos_call([&] {
                    return name_checked(at, drive, temporary_, name, replacing_, device_, inode_,
                                        taken_);
                }) == DOS_OK;
    } else {
        sound = false;
    }
    if (!sound) {
        // Only the copy's own file goes: its temporary's name may hold another's now.
        if (!holds(directory_->fd(), temporary_, device_, inode_)) {
            signal_cleanup_temporary(-1, {});
            temporary_.clear();
        }
        discard();
        return false;
    }
    signal_cleanup_temporary(-1, {});
    temporary_.clear();
    directory_.reset();
    names_changed();
    return true;
}

// Named while still open, as a nameless file can only be; a close that fails
// then takes the name away again.
bool PendingCopy::finish_nameless(const std::string& name, const FileTime& time) {
    const int at = directory_->fd();
    const int drive = directory_->drive();
    bool sound =
        dos_set_file_time(handle_, time) == DOS_OK && is_single_name(name) &&
        dos_call([&] { return link_nameless(handle_, at, drive, name, taken_); }) == DOS_OK;
    const int handle = handle_;
    handle_ = 0;
    nameless_ = false;
    if (dos_close(handle) != DOS_OK && sound) {
        struct stat named {};
        if (::fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_ino == inode_) {
            ::unlinkat(at, name.c_str(), 0);
        }
        sound = false;
    }
    directory_.reset();
    if (sound) names_changed();
    return sound;
}

void PendingCopy::discard() {
    const int handle = handle_;
    abandon();
    if (handle != 0) dos_close_quietly(handle);
}

void PendingCopy::abandon() {
    if (directory_ && !temporary_.empty()) ::unlinkat(directory_->fd(), temporary_.c_str(), 0);
    if (!temporary_.empty()) signal_cleanup_temporary(-1, {});
    temporary_.clear();
    directory_.reset();
    // Left open on purpose: the last close frees the pages, at the end.
    handle_ = 0;
    nameless_ = false;
    refused_ = false;
}

int dos_create_replacing(const DirectoryRef& directory, const std::string& name, int& handle) {
    handle = 0;
    CopyDestination there;
    const int looked = dos_copy_destination(directory, name, there);
    if (looked != DOS_OK) return looked;
    if (there.exists && (!there.is_regular || there.read_only)) return DOS_ACCESS_DENIED;
    const int at = directory->fd();
    const int drive = directory->drive();
    std::string temporary;
    struct stat made {};
    const mode_t mode = there.exists ? there.mode & NEW_FILE_MODE : NEW_FILE_MODE;
    int error =
        dos_call([&] { return create_temporary(at, drive, mode, temporary, handle, made); });
    if (error != DOS_OK) return error;
    // The umask may have narrowed an old log's bits; a failure leaves them narrower.
    if (there.exists && (made.st_mode & PERMISSION_BITS) != mode) {
        [[maybe_unused]] const int kept = ::fchmod(handle, mode);
    }
    error = dos_call([&] { return give_name(at, drive, temporary, name, there.exists); });
    if (error != DOS_OK) {
        dos_close_quietly(handle);
        handle = 0;
        ::unlinkat(at, temporary.c_str(), 0);
    }
    signal_cleanup_temporary(-1, {});
    names_changed();
    return error;
}
