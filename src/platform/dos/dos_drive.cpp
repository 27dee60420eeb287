/*
 * Maps DOS drive letters to host directories and keeps a current directory for each drive, plus
 * one current drive. Configuration parses the mapping text into a local table, finds the drive
 * that holds the start directory, and swaps the table into the shared state as its last step, so a
 * refused configuration leaves the old one standing. The remaining functions read or change that
 * shared state through dos_state(). A root is stored without a trailing slash, the host's "/" as
 * an empty string, and a current directory as the list of its components below the root. Functions
 * that select a drive or enter a directory ask the host first and change the state only on
 * success; the two walk functions change it without asking.
 */
#include "platform/dos/dos_drive.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/base/module_state.h"
#include "platform/dos/dos_host.h"

namespace {

constexpr int DEFAULT_DRIVE = 2;  // C:
constexpr const char* MAPPING_HINT =
    " (expected LETTER=/directory pairs separated by \";\", e.g. C=/home/ann;D=/media/usb)";

// Splits at slashes and tidies by text alone, without asking the host: empty parts and "." vanish,
// ".." drops the part before it and does nothing at the top. "/home//ann/../bob/" gives home, bob.
std::vector<std::string> host_components(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Running to size() inclusive treats the end of the text as one more separator, so the last
    // part is taken too.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        const std::string_view part = path.substr(start, i - start);
        start = i + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.emplace_back(part);
    }
    return parts;
}

// The directory as the host names it once links are followed; as written
// (tidied) when it does not exist now, since a drive may appear later.
std::string drive_root(const std::string& path) {
    std::string root;
    // Given a null buffer, realpath allocates the result, which has to be freed here.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        root = real;
        std::free(real);
    } else {
        for (const std::string& part : host_components(path))
            root += "/" + part;
    }
    // With "/" kept as "", appending "/name" gives no double slash, and the root's length is the
    // offset at which the rest of a path begins.
    return root == "/" ? std::string() : root;
}

std::string mapping_error(const std::string& what) {
    return std::string(DRIVES_VARIABLE) + ": " + what + MAPPING_HINT;
}

// Fills the drive table from the variable's text. 0, or -1 with a message.
int parse_mapping(std::string_view mapping, DosState& dos, std::string& message) {
    // On an error the table may be partly filled, so the caller must drop it. Items are counted
    // without the empty ones: in "C=/a;;D" the faulty "D" is reported as item 2.
    std::size_t start = 0;
    int item = 0;
    for (std::size_t i = 0; i <= mapping.size(); ++i) {
        if (i < mapping.size() && mapping[i] != ';') continue;
        const std::string_view pair = mapping.substr(start, i - start);
        start = i + 1;
        if (pair.empty()) continue;  // "C=/a;" and ";;" are harmless
        ++item;
        std::string quoted(1, '"');
        quoted.append(pair);
        quoted += '"';
        // The first "=" divides the pair, so a directory may itself contain "=", though not ";",
        // which has already ended the item.
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) {
            message =
                mapping_error("item " + std::to_string(item) + " " + quoted + " has no \"=\"");
            return -1;
        }
        const std::string_view letter = pair.substr(0, equals);
        const std::string_view path = pair.substr(equals + 1);
        // Clearing bit 0x20 turns a lower-case letter into its capital: 'c' (0x63) becomes 'C'
        // (0x43). A letter part that is empty or longer than one character becomes 0 and fails the
        // same range test.
        const char c = letter.size() == 1 ? static_cast<char>(letter[0] & ~0x20) : 0;
        if (c < 'A' || c > 'Z') {
            message = mapping_error("item " + std::to_string(item) + " " + quoted +
                                    " does not start with a drive letter A-H and \"=\"");
            return -1;
        }
        const std::string drive_name = std::string(1, c) + ":";
        // A drive the lists cannot offer could never be chosen, yet would
        // hold the logs when the start is inside it.
        if (c > LAST_DRIVE_LETTER) {
            message =
                mapping_error("item " + std::to_string(item) + " " + quoted + " names drive " +
                              drive_name + ", but the drive lists offer only A: to H:");
            return -1;
        }
        if (path.empty()) {
            message = mapping_error("drive " + drive_name + " has no directory");
            return -1;
        }
        if (path[0] != '/') {
            message = mapping_error("drive " + drive_name + " directory \"" + std::string(path) +
                                    "\" is not an absolute path");
            return -1;
        }
        DriveState& drive = dos.drives[c - 'A'];
        // Letters are capitals by now, so "C=/a;c=/b" counts as mapping one drive twice.
        if (drive.mapped) {
            message = mapping_error("drive " + drive_name + " is mapped twice");
            return -1;
        }
        drive.mapped = true;
        drive.root = drive_root(std::string(path));
    }
    return 0;
}

// Length of the root's match when it holds the directory, -1 otherwise.
long root_match(const std::string& root, const std::string& directory) {
    // An empty root is the host's "/", which holds every directory, but with length 0 so that a
    // more specific drive wins.
    if (root.empty()) return 0;
    if (directory.compare(0, root.size(), root) != 0) return -1;
    // The match must end at a component boundary: root "/home/ann" holds "/home/ann/src" (result
    // 9) but not "/home/anna".
    if (directory.size() != root.size() && directory[root.size()] != '/') return -1;
    return static_cast<long>(root.size());
}

bool may_enter(const std::string& host) {
    struct stat info {};
    return ::stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           ::access(host.c_str(), X_OK) == 0;
}

int free_space_of(const std::string& host, std::uint64_t& bytes) {
    struct statvfs space {};
    if (::statvfs(host.c_str(), &space) != 0) return -1;
    // Counts the blocks open to unprivileged users, in units of f_frsize. Both factors are widened
    // before multiplying: 2,000,000 blocks of 4096 bytes are 8,192,000,000, more than 32 bits
    // hold.
    bytes = static_cast<std::uint64_t>(space.f_bavail) * static_cast<std::uint64_t>(space.f_frsize);
    return 0;
}

}  // namespace

namespace {

// A null, empty or all-semicolon text counts as unset. Any other text has at least one item, so a
// successful parse has mapped at least one drive.
bool mapping_unset(const char* mapping) {
    return !mapping || std::string_view(mapping).find_first_not_of(';') == std::string_view::npos;
}

// The start-up drive is the one whose directory holds the start (the longest
// match); -1 when none does.
int drive_holding(const DosState& dos, const std::string& start) {
    int best = -1;
    long best_length = -1;
    for (int d = 0; d < DRIVE_COUNT; ++d) {
        if (!dos.drives[d].mapped) continue;
        const long length = root_match(dos.drives[d].root, start);
        // Strictly greater, so the lowest letter wins a tie. With C=/home and D=/home/ann, the
        // start "/home/ann/src" scores 5 and 9, and D: is taken.
        if (length > best_length) {
            best = d;
            best_length = length;
        }
    }
    return best;
}

// The drive's root must be a match for start as root_match tells it, since its length is cut off
// unchecked: "/home/ann/src/lib" under "/home/ann" leaves src, lib.
void start_on(DosState& dos, int drive, const std::string& start) {
    dos.current_drive = drive;
    dos.drives[drive].current =
        host_components(std::string_view(start).substr(dos.drives[drive].root.size()));
}

// Why a start directory cannot be worked in, or null.
const char* start_refusal(const std::string& host) {
    if (::access(host.c_str(), X_OK) != 0) return ": may not be entered";
    if (::access(host.c_str(), R_OK) != 0) return ": may not be read";
    return nullptr;
}

// A directory the user named for the start, as the host names it; "" with a
// message when it cannot be one.
std::string named_start(const std::string& directory, std::string& message) {
    const std::string quoted = "\"" + directory + "\"";
    const std::string path = !directory.empty() && directory[0] != '/'
                                 ? host_working_directory() + "/" + directory
                                 : directory;
    struct stat info {};
    if (directory.empty() || ::stat(path.c_str(), &info) != 0) {
        // The empty name is tested first because stat has not run for it and errno would be stale.
        const bool missing = directory.empty() || errno == ENOENT || errno == ENOTDIR;
        message = "directory " + quoted + (missing ? ": no such directory" : ": cannot be read");
        return {};
    }
    if (!S_ISDIR(info.st_mode)) {
        message = "directory " + quoted + ": not a directory";
        return {};
    }
    // A start it may not read would show its drive as invalid at the first walk.
    if (const char* refusal = start_refusal(path)) {
        message = "directory " + quoted + refusal;
        return {};
    }
    const std::string root = drive_root(path);
    // An empty result means refusal, so the host's root is returned as "/" here and turned back
    // into its stored form by configure.
    return root.empty() ? std::string("/") : root;
}

// The start in the working directory is refused as a named one would be,
// unless no drive holds it: the start is then at a drive's root.
int check_working_start(const DosState& dos, bool held, const std::string& working_directory,
                        std::string& message) {
    if (!held) return 0;
    const DriveState& drive = dos.drives[dos.current_drive];
    const char* refusal = start_refusal(host_path_of(drive, drive.current));
    if (!refusal) return 0;
    message = "the working directory \"" + working_directory + "\"" + refusal;
    return -1;
}

int configure(const char* mapping, const std::string& working_directory, bool named,
              bool check_start, std::string& message) {
    DosState dos;
    std::string start;
    if (named) {
        start = named_start(working_directory, message);
        if (start.empty()) return -1;
        if (start == "/") start.clear();
    } else {
        start = drive_root(working_directory);
    }
    if (mapping_unset(mapping)) {
        dos.drives[DEFAULT_DRIVE].mapped = true;
        // Without a mapping the start itself becomes the root of C:, and the current directory is
        // that root.
        dos.drives[DEFAULT_DRIVE].root = start;
        dos.current_drive = DEFAULT_DRIVE;
        if (check_start && check_working_start(dos, true, working_directory, message) != 0)
            return -1;
        dos_state_replace(dos);
        message.clear();
        return 0;
    }
    if (parse_mapping(mapping, dos, message) != 0) return -1;
    // A named start gets C: when the mapping leaves that letter free. With "D=/media/usb" and the
    // start "/home/ann", C: becomes "/home/ann" and then holds the start, so the refusal below can
    // arise only when the mapping gives C: itself.
    if (named && !dos.drives[DEFAULT_DRIVE].mapped) {
        dos.drives[DEFAULT_DRIVE].mapped = true;
        dos.drives[DEFAULT_DRIVE].root = start;
    }

    const int holding = drive_holding(dos, start);
    if (holding >= 0) {
        start_on(dos, holding, start);
    } else if (named) {
        // Starting anywhere else would act on a directory the user did not name.
        message = "directory \"" + working_directory + "\" is outside every drive " +
                  DRIVES_VARIABLE + " maps";
        return -1;
    } else {
        // Counting down leaves the lowest mapped letter as the current drive: with D: and F:
        // mapped, D: is set last.
        for (int d = DRIVE_COUNT - 1; d >= 0; --d) {
            if (dos.drives[d].mapped) dos.current_drive = d;
        }
    }
    // A named start has already passed the same access checks in named_start.
    if (check_start && !named &&
        check_working_start(dos, holding >= 0, working_directory, message) != 0) {
        return -1;
    }
    dos_state_replace(dos);
    message.clear();
    return 0;
}

}  // namespace

int dos_drives_configure(const char* mapping, const std::string& working_directory,
                         std::string& message) {
    return configure(mapping, working_directory, false, false, message);
}

int dos_drives_configure_in(const char* mapping, const std::string& directory,
                            std::string& message) {
    return configure(mapping, directory, true, false, message);
}

int dos_drives_from_environment(std::string& message) {
    return configure(std::getenv(DRIVES_VARIABLE), host_working_directory(), false, true, message);
}

int dos_drives_from_environment_in(const std::string& directory, std::string& message) {
    return dos_drives_configure_in(std::getenv(DRIVES_VARIABLE), directory, message);
}

// With no mapping, no named start and no start check, configure has no way to fail here, so its
// result and message are not looked at.
void dos_drives_reset() {
    std::string message;
    dos_drives_configure(nullptr, host_working_directory(), message);
}

namespace {

// The table lives with the host's state; this file gives its start value:
// C: the working directory, and no other drive.
bool dos_drives_fresh() {
    for (int drive = 0; drive < DRIVE_COUNT; ++drive) {
        const std::string mapped = dos_drive_host_directory(drive);
        // An unmapped drive gives an empty string, so this one comparison catches both a missing
        // C: and a drive too many.
        if (mapped != (drive == 2 ? host_working_directory() : std::string())) return false;
    }
    return true;
}
ModuleRecords records("platform/dos/dos_drive", "records", dos_drives_reset, dos_drives_fresh);

}  // namespace

std::string dos_drive_host_directory(int drive) {
    if (drive < 0 || drive >= DRIVE_COUNT) return {};
    const DriveState& state = dos_state().drives[drive];
    if (!state.mapped) return {};
    // Callers read an empty string as no such drive, so a drive on the host's root has to be given
    // as "/".
    return state.root.empty() ? std::string("/") : state.root;
}

int dos_current_drive() {
    return dos_state().current_drive;
}

// Asks the host afresh at each call, because a mapped directory may appear or vanish while the
// program runs. It tests the drive's root, not its current directory, for both entering and
// reading.
bool dos_drive_valid(int drive) {
    if (drive < 0 || drive >= DRIVE_COUNT) return false;
    const DriveState& state = dos_state().drives[drive];
    if (!state.mapped) return false;
    const std::string root = host_path_of(state, {});
    return may_enter(root) && ::access(root.c_str(), R_OK) == 0;
}

int dos_select_drive(int drive) {
    if (!dos_drive_valid(drive)) return -1;
    dos_state().current_drive = drive;
    return 0;
}

std::string dos_current_directory() {
    return dos_drive_directory(dos_current_drive());
}

std::string dos_drive_directory(int drive) {
    if (drive < 0 || drive >= DRIVE_COUNT) return {};
    const DriveState& state = dos_state().drives[drive];
    return state.mapped ? dos_form_of(drive, state.current) : std::string();
}

// Sets the current directory of the drive the path resolves to and leaves the current drive as it
// is. The components are stored only after the path has resolved and may be entered.
int dos_change_directory(const std::string& path) {
    if (path.empty()) return -1;
    ResolvedPath resolved;
    const int error =
        dos_call([&] { return resolve_dos_path(path, PathTarget::directory, resolved); });
    if (error != DOS_OK || ::access(resolved.host.c_str(), X_OK) != 0) return -1;
    dos_state().drives[resolved.drive].current = std::move(resolved.components);
    return 0;
}

int dos_enter_subdirectory(const std::string& name) {
    // Only a single component may be added: a slash or a dot name would break the rule that the
    // list holds plain names below the root.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return -1;
    }
    DosState& dos = dos_state();
    DriveState& drive = dos.drives[dos.current_drive];
    std::vector<std::string> below = drive.current;
    below.push_back(name);
    const std::string host = host_path_of(drive, below);
    struct stat info {};
    // lstat does not follow links, so a symbolic link to a directory is refused here.
    if (::lstat(host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return -1;
    if (::access(host.c_str(), X_OK) != 0) return -1;
    drive.current = std::move(below);
    return 0;
}

// Adds the name without any check, so the caller must already know it is a subdirectory of the
// current one. One dos_walk_up undoes it.
void dos_walk_down(const std::string& name) {
    DosState& dos = dos_state();
    dos.drives[dos.current_drive].current.push_back(name);
}

void dos_walk_up() {
    DosState& dos = dos_state();
    std::vector<std::string>& current = dos.drives[dos.current_drive].current;
    // At the drive's root there is nothing to take off, and the walk stays there.
    if (!current.empty()) current.pop_back();
}

int dos_free_space(int drive, std::uint64_t& bytes) {
    bytes = 0;
    if (!dos_drive_valid(drive)) return DOS_INVALID_DRIVE;
    const DriveState& state = dos_state().drives[drive];
    // The current directory is asked first, since another file system may be mounted below the
    // root. If that fails, say because the directory was removed, the root answers instead.
    if (free_space_of(host_path_of(state, state.current), bytes) == 0) return DOS_OK;
    return free_space_of(host_path_of(state, {}), bytes) == 0 ? DOS_OK : DOS_INVALID_DRIVE;
}

int dos_path_free_space(const std::string& path, std::uint64_t& bytes) {
    bytes = 0;
    ResolvedPath resolved;
    // A path that does not resolve gives back the resolver's own error code, with bytes left at 0.
    const CallResult found = resolve_dos_path(path, PathTarget::directory, resolved);
    if (found.error != DOS_OK) return found.error;
    return free_space_of(resolved.host, bytes) == 0 ? DOS_OK : DOS_INVALID_DRIVE;
}
