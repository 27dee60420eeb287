/*
 * Resolves DOS-style paths to host paths, turns host errno values into DOS results, and holds the
 * process's one DosState. resolve_dos_path first tries the path as spelled; when that is missing
 * it descends name by name through lookup_name, which ignores ASCII case with the help of a small
 * cache of directory listings. Code that changes a directory has to report it through name_added,
 * name_removed or names_changed, or later look-ups depend on the directory's times alone to
 * notice. Failures with an errno pass through call_failed, which separates device failures from
 * ordinary DOS errors.
 */
#include "platform/dos/dos_host.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "platform/base/module_state.h"
#include "platform/dos/critical_error_hook.h"

namespace {

// The names of a directory folded to ASCII lower case, for the lookups that
// miss the exact name (every new file of a copy): read once, and trusted while
// the directory's times are unchanged, so a copy into one directory does not
// read it again for every file.
struct NameCache {
    // While false, name_cache_of passes the slot over, whatever the other fields still hold.
    bool valid = false;
    std::string directory;  // host path
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
    std::unordered_map<std::string, std::string> names;  // folded -> first real name in byte order
};

constexpr std::size_t NAME_CACHES = 2;

struct DosHostState {
    DosState dos;
    // The walk's source and the copy's target.
    std::array<NameCache, NAME_CACHES> name_caches;
    // The slot to refill next when a directory has none; it alternates 0, 1, 0.
    std::size_t next_name_cache = 0;
};
DosHostState state;
// The drive table is the drives' own, reset with them.
ModuleRecords records(
    "platform/dos/dos_host", "records state",
    [] {
        state.name_caches = {};
        state.next_name_cache = 0;
    },
    [] {
        for (const NameCache& cache : state.name_caches) {
            if (cache.valid || !cache.names.empty()) return false;
        }
        return state.next_name_cache == 0;
    },
    [] { state.next_name_cache = 1; });

struct DeviceErrno {
    int host_errno;
    int device_code;  // -1: EIO, whose code depends on the direction
    int dos_error;
};
// Stands only in the table: call_failed swaps it for a read or write fault before a result leaves,
// so a device_code of 0 or more in a result still means a device failure.
constexpr int BY_DIRECTION = -1;
constexpr DeviceErrno DEVICE_ERRNOS[] = {
    {EROFS, DEVICE_WRITE_PROTECTED, DOS_WRITE_PROTECTED},
    {ENOMEDIUM, DEVICE_NOT_READY, DOS_DRIVE_NOT_READY},
    {ENXIO, DEVICE_NOT_READY, DOS_DRIVE_NOT_READY},
    {ENODEV, DEVICE_NOT_READY, DOS_DRIVE_NOT_READY},
    {EIO, BY_DIRECTION, 0},
    {EMEDIUMTYPE, DEVICE_GENERAL_FAILURE, DOS_GENERAL_FAILURE},
    {ESTALE, DEVICE_GENERAL_FAILURE, DOS_GENERAL_FAILURE},
    {EUCLEAN, DEVICE_GENERAL_FAILURE, DOS_GENERAL_FAILURE},
    {EREMOTEIO, DEVICE_GENERAL_FAILURE, DOS_GENERAL_FAILURE},
    {ENOTCONN, DEVICE_GENERAL_FAILURE, DOS_GENERAL_FAILURE},
    {ETIMEDOUT, DEVICE_GENERAL_FAILURE, DOS_GENERAL_FAILURE},
    {EHOSTDOWN, DEVICE_GENERAL_FAILURE, DOS_GENERAL_FAILURE},
    {ENOLINK, DEVICE_GENERAL_FAILURE, DOS_GENERAL_FAILURE},
    {ECOMM, DEVICE_GENERAL_FAILURE, DOS_GENERAL_FAILURE},
};

struct OrdinaryErrno {
    int host_errno;
    int dos_error;
};
// Failures that carry no device code. An errno in neither table, such as EACCES, stays
// DOS_ACCESS_DENIED in call_failed.
constexpr OrdinaryErrno ORDINARY_ERRNOS[] = {
    {ENOTDIR, DOS_PATH_NOT_FOUND},     {ENAMETOOLONG, DOS_PATH_NOT_FOUND},
    {ELOOP, DOS_PATH_NOT_FOUND},       {EMFILE, DOS_TOO_MANY_OPEN_FILES},
    {ENFILE, DOS_TOO_MANY_OPEN_FILES}, {EBADF, DOS_INVALID_HANDLE},
};

bool is_drive_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Joins parts[from..to). The range must not be empty, since parts[from] is read unconditionally:
// {"a", "b", "c"} from 0 to 2 with a backslash gives "a\b".
std::string joined(const std::vector<std::string>& parts, std::size_t from, std::size_t to,
                   char separator) {
    std::string text = parts[from];
    for (std::size_t i = from + 1; i < to; ++i) {
        text += separator;
        text += parts[i];
    }
    return text;
}

// Follows links, so a link to a directory counts as one. A failed stat for whatever reason reads
// as "not a directory".
bool is_directory(const std::string& host) {
    struct stat info {};
    return ::stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string child_of(const std::string& directory, const std::string& name) {
    return directory == "/" ? "/" + name : directory + "/" + name;
}

// Resolves typed[at..] below a host directory. A name containing a backslash
// reaches the host only as its parts joined again: that is tried, exact case
// only, when the parts one by one lead nowhere.
CallResult descend(const std::string& directory, const std::vector<std::string>& typed,
                   std::size_t at, PathTarget target, ResolvedPath& out) {
    if (at == typed.size()) return call_ok(out.drive);
    const bool last = at + 1 == typed.size();
    // What is reported when no joining leads anywhere. Only the single-part attempt replaces it,
    // so a failed joined name never hides the plain reading's error.
    CallResult first_failure =
        call_error(last ? DOS_FILE_NOT_FOUND : DOS_PATH_NOT_FOUND, out.drive);
    // Shortest name first: for {"a", "b", "c"} it tries "a", then "a\b", then "a\b\c", so ordinary
    // directories win over a name that contains a backslash.
    for (std::size_t end = at + 1; end <= typed.size(); ++end) {
        const bool single = end == at + 1;
        const std::string name = joined(typed, at, end, '\\');
        std::string real;
        int err = 0;
        if (single) {
            err = lookup_name(directory, name, real);
        } else {
            struct stat info {};
            real = name;
            err = ::lstat(child_of(directory, name).c_str(), &info) == 0 ? 0 : errno;
        }
        if (err == ENOENT) {
            // A missing last name is a success when only the parent is needed: components then
            // holds the parent and name keeps the spelling as typed, ready for creating the entry.
            if (single && last && target == PathTarget::parent) {
                out.exists = false;
                out.name = name;
                return call_ok(out.drive);
            }
            continue;
        }
        // An error on a joined name only rules out that guess; on a single part it ends the
        // search.
        if (err != 0 && !single) continue;
        if (err != 0) return call_failed(err, out.drive, false, DOS_PATH_NOT_FOUND);
        const std::string host = child_of(directory, real);
        // The last name may be of any kind here; resolve_dos_path checks afterwards that it is a
        // directory when one is wanted.
        if (end == typed.size()) {
            out.components.push_back(real);
            return call_ok(out.drive);
        }
        if (!is_directory(host)) {
            if (single) first_failure = call_error(DOS_PATH_NOT_FOUND, out.drive);
            continue;
        }
        // The deeper call appends to the same components, so this name must go in first and come
        // out again if the rest fails; otherwise the next, longer joining would start from a wrong
        // parent.
        out.components.push_back(real);
        const CallResult rest = descend(host, typed, end, target, out);
        // A device failure stops the search at once, since trying other joinings could bury it
        // under a plain "not found".
        if (rest.error == DOS_OK || rest.device_code >= 0) return rest;
        out.components.pop_back();
        if (single) first_failure = rest;
    }
    return first_failure;
}

}  // namespace

DosState& dos_state() {
    return state.dos;
}

// The name caches need no reset here: they are keyed by host path, not by drive.
void dos_state_replace(const DosState& replacement) {
    state.dos = replacement;
}

// Doubles the buffer (256, 512, ...) while getcwd says it is too small. Any other failure, such as
// a working directory that was removed, gives "/".
std::string host_working_directory() {
    std::vector<char> buffer(256);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE) return "/";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

bool is_path_separator(char c) {
    return c == '\\' || c == '/';
}

// Compares folded bytes as unsigned, so bytes from 0x80 up sort after ASCII; then the shorter name
// comes first, then the raw bytes decide. That last step keeps "A" and "a" from ranking as equal,
// so the order is the same whatever order the names arrive in.
bool ascii_name_less(std::string_view a, std::string_view b) {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(ascii_lower(a[i]));
        const auto y = static_cast<unsigned char>(ascii_lower(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

// Each name brings its own slash, so the drive's root must not end in one: an empty root with
// {"etc"} gives "/etc", and with no names gives "/".
std::string host_path_of(const DriveState& drive, const std::vector<std::string>& components) {
    std::string host = drive.root;
    for (const std::string& name : components) {
        host += '/';
        host += name;
    }
    return host.empty() ? "/" : host;
}

// Drive 0 is A, so drive 2 with {"DIR", "X"} gives "C:\DIR\X"; with no components it gives "C:\".
std::string dos_form_of(int drive, const std::vector<std::string>& components) {
    std::string text(1, static_cast<char>('A' + drive));
    text += ":\\";
    if (!components.empty()) text += joined(components, 0, components.size(), '\\');
    return text;
}

CallResult call_ok(int drive) {
    CallResult result;
    result.drive = drive;
    return result;
}

CallResult call_error(int dos_error, int drive) {
    CallResult result;
    result.error = dos_error;
    result.drive = drive;
    return result;
}

// The caller chooses what ENOENT means, as only it knows whether a file or a directory on the way
// was missing. The writing flag is kept in the result for offer_device_error and picks the fault
// for EIO: a write gives DOS_WRITE_FAULT, a read DOS_READ_FAULT.
CallResult call_failed(int host_errno, int drive, bool writing, int not_found) {
    CallResult result = call_error(DOS_ACCESS_DENIED, drive);
    result.writing = writing;
    if (host_errno == ENOENT) {
        result.error = not_found;
        return result;
    }
    for (const DeviceErrno& device : DEVICE_ERRNOS) {
        if (device.host_errno != host_errno) continue;
        if (device.device_code == BY_DIRECTION) {
            result.device_code = writing ? DEVICE_WRITE_FAULT : DEVICE_READ_FAULT;
            result.error = writing ? DOS_WRITE_FAULT : DOS_READ_FAULT;
        } else {
            result.device_code = device.device_code;
            result.error = device.dos_error;
        }
        return result;
    }
    for (const OrdinaryErrno& ordinary : ORDINARY_ERRNOS) {
        if (ordinary.host_errno == host_errno) result.error = ordinary.dos_error;
    }
    return result;
}

// Passes device_code on unchecked; the caller decides beforehand whether the result is a device
// failure.
bool offer_device_error(const CallResult& result) {
    return raise_critical_error(result.drive, result.writing ? 1 : 0, result.device_code);
}

namespace {

std::string folded(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Device and inode catch another directory put at the same path. The change time catches a
// modification time that was set back, which a program can do to the latter but not directly to
// the former.
bool still_current(const NameCache& cache, const struct stat& directory) {
    return cache.valid && cache.device == directory.st_dev && cache.inode == directory.st_ino &&
           same_time(cache.modified, directory.st_mtim) &&
           same_time(cache.changed, directory.st_ctim);
}

void stamp(NameCache& cache, const struct stat& directory) {
    cache.device = directory.st_dev;
    cache.inode = directory.st_ino;
    cache.modified = directory.st_mtim;
    cache.changed = directory.st_ctim;
}

// Of names that differ only in case the smallest in byte order stays, whatever order the listing
// gives them: "ReadMe" and "README" share the key "readme", and "README" is kept.
void remember_name(NameCache& cache, std::string_view name) {
    const auto [at, added] = cache.names.emplace(folded(name), std::string(name));
    if (!added && name < at->second) at->second = std::string(name);
}

// 0, or the errno of reading the directory.
int fill_name_cache(NameCache& cache, const std::string& directory, const struct stat& info) {
    // Cleared first, so that a failure part way leaves an unused slot rather than half a listing.
    cache.valid = false;
    cache.directory = directory;
    cache.names.clear();
    DIR* listing = ::opendir(directory.c_str());
    if (!listing) return errno;
    // readdir returns null both at the end and on an error; only errno tells them apart, so it
    // must start at 0.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view candidate = entry->d_name;
        if (candidate == "." || candidate == "..") continue;
        remember_name(cache, candidate);
    }
    // Saved before closedir, which may overwrite errno.
    const int read_error = errno;
    ::closedir(listing);
    if (read_error != 0) return read_error;
    // These times were taken before the listing was read, so a change made during the reading
    // normally shows as a difference at the next look-up.
    stamp(cache, info);
    cache.valid = true;
    return 0;
}

NameCache* name_cache_of(const std::string& directory) {
    for (NameCache& cache : state.name_caches) {
        if (cache.valid && cache.directory == directory) return &cache;
    }
    return nullptr;
}

}  // namespace

// Finds the entry's real name: the exact spelling by one lstat, else the cached name that folds
// alike, so "readme.txt" finds "README.TXT". Returns 0 or an errno, ENOENT when nothing matches;
// real is set only on 0.
int lookup_name(const std::string& directory, const std::string& name, std::string& real) {
    struct stat info {};
    if (::lstat(child_of(directory, name).c_str(), &info) == 0) {
        real = name;
        return 0;
    }
    if (errno != ENOENT) return errno;
    struct stat listing {};
    if (::stat(directory.c_str(), &listing) != 0) return errno;
    NameCache* cache = name_cache_of(directory);
    bool fresh = false;
    if (!cache || !still_current(*cache, listing)) {
        // A slot already valid for this directory is refilled in place, so the other directory's
        // listing survives.
        if (!cache) {
            cache = &state.name_caches[state.next_name_cache];
            state.next_name_cache = (state.next_name_cache + 1) % NAME_CACHES;
        }
        if (const int error = fill_name_cache(*cache, directory, listing); error != 0) return error;
        fresh = true;
    }
    auto found = cache->names.find(folded(name));
    // A name removed and another made within one tick of the directory's
    // time stamp leave the stamp as it was: a remembered name that is gone
    // means reading the directory again.
    if (!fresh && found != cache->names.end() &&
        ::lstat(child_of(directory, found->second).c_str(), &info) != 0 && errno == ENOENT) {
        if (const int error = fill_name_cache(*cache, directory, listing); error != 0) return error;
        // The refill cleared the map, so the old iterator must not be used again.
        found = cache->names.find(folded(name));
    }
    if (found == cache->names.end()) return ENOENT;
    real = found->second;
    return 0;
}

// To be called once the entry exists: it takes over the directory's new times along with the name,
// so the next look-up need not read the whole directory again. If the times can't be had, the slot
// is dropped.
void name_added(const std::string& directory, const std::string& name) {
    NameCache* cache = name_cache_of(directory);
    if (!cache) return;
    struct stat listing {};
    if (::stat(directory.c_str(), &listing) != 0) {
        cache->valid = false;
        return;
    }
    remember_name(*cache, name);
    stamp(*cache, listing);
}

void name_removed(const std::string& directory) {
    // Another name may differ from the removed one only in case: read again.
    if (NameCache* cache = name_cache_of(directory)) cache->valid = false;
}

void names_changed() {
    for (NameCache& cache : state.name_caches)
        cache.valid = false;
}

// On success host is the full host path and components the real names below the drive's root. With
// PathTarget::parent the last name may be missing: exists is then false, components stops at the
// parent, and name and host carry the new name.
CallResult resolve_dos_path(const std::string& path, PathTarget target, ResolvedPath& out) {
    DosState& dos = dos_state();
    out = ResolvedPath{};
    out.drive = dos.current_drive;
    std::size_t at = 0;
    if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':') {
        // Clearing bit 0x20 makes the letter upper case: 'c' (0x63) becomes 'C' (0x43), drive 2.
        out.drive = (path[0] & ~0x20) - 'A';
        at = 2;
    }
    // c_str() would end the host path at the NUL and so reach a different file.
    if (path.find('\0') != std::string::npos) return call_error(DOS_PATH_NOT_FOUND, out.drive);
    const DriveState& drive = dos.drives[out.drive];
    if (!drive.mapped) return call_error(DOS_INVALID_DRIVE, out.drive);

    // "." and ".." act on the text, as DOS paths are read: ".." never climbs
    // above the root, and what is left is looked up name by name.
    const bool from_root = at < path.size() && is_path_separator(path[at]);
    // "C:x" starts at that drive's own current directory, "C:\x" at its root.
    if (!from_root) out.components = drive.current;
    std::vector<std::string> typed;
    std::size_t start = at;
    // Runs one past the end so that the last part is closed too. Doubled or trailing separators
    // yield empty parts, which are skipped.
    for (std::size_t i = at; i <= path.size(); ++i) {
        if (i < path.size() && !is_path_separator(path[i])) continue;
        const std::string part = path.substr(start, i - start);
        start = i + 1;
        if (part.empty() || part == ".") continue;
        // Takes back typed names first, then the current directory's: from {"A"}, "..\..\B"
        // removes A, finds nothing more to remove, and leaves "B" below the root.
        if (part == "..") {
            if (!typed.empty()) {
                typed.pop_back();
            } else if (!out.components.empty()) {
                out.components.pop_back();
            }
            continue;
        }
        typed.push_back(part);
    }

    // Most paths are spelled as the host spells them: one lstat settles them.
    std::vector<std::string> exact = out.components;
    exact.insert(exact.end(), typed.begin(), typed.end());
    struct stat info {};
    const std::string exact_host = host_path_of(drive, exact);
    bool known_directory = false;
    if (::lstat(exact_host.c_str(), &info) == 0) {
        // From lstat, so a link to a directory is not known as one yet; the check at the end
        // follows it.
        known_directory = S_ISDIR(info.st_mode);
        out.components = std::move(exact);
        out.host = exact_host;
    } else {
        const int err = errno;
        // ENOENT and ENOTDIR may only mean other case or a backslash within a name, so those go on
        // to the slower search.
        if (err != ENOENT && err != ENOTDIR) {
            return call_failed(err, out.drive, false,
                               typed.size() <= 1 ? DOS_FILE_NOT_FOUND : DOS_PATH_NOT_FOUND);
        }
        const std::string base = host_path_of(drive, out.components);
        // Without this a missing starting directory would look like a missing last name, and
        // PathTarget::parent would accept it.
        if (!typed.empty() && !is_directory(base)) return call_error(DOS_PATH_NOT_FOUND, out.drive);
        CallResult walked = descend(base, typed, 0, target, out);
        if (walked.error == DOS_FILE_NOT_FOUND && target == PathTarget::directory) {
            walked.error = DOS_PATH_NOT_FOUND;
        }
        if (walked.error != DOS_OK) return walked;
        out.host = host_path_of(drive, out.components);
        if (!out.exists) out.host = child_of(out.host, out.name);
    }
    if (out.exists) {
        // The drive's root has no name of its own.
        out.name = out.components.empty() ? std::string() : out.components.back();
        if (target == PathTarget::directory && !known_directory && !is_directory(out.host)) {
            return call_error(DOS_PATH_NOT_FOUND, out.drive);
        }
    }
    return call_ok(out.drive);
}

bool host_has_proc_fds() {
    // Tested once, at the first call; the answer then holds for the life of the process.
    static const bool known = ::access("/proc/self/fd", X_OK) == 0;
    return known;
}
