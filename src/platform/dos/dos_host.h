#pragma once
// What the DOS services share, for platform/ only: the drive table, DOS paths
// resolved to the host's real names, and host errors turned into DOS results,
// with device errors offered to the critical-error hook.

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/base/backend.h"
#include "platform/dos/dos_errors.h"

inline constexpr int DRIVE_COUNT = 26;

struct EntryIdentity;
struct FindEntry;

struct DriveState {
    bool mapped = false;
    std::string root;                  // host directory without a trailing slash; "" is "/"
    std::vector<std::string> current;  // real names below the root
};

struct DosState {
    int current_drive = 2;
    std::array<DriveState, DRIVE_COUNT> drives;
};

// No drive is mapped until the drive configuration (dos_drive.h) sets the
// table up, as main does before anything else.
DosState& dos_state();
// Replaces the whole state (the drive configuration does this).
void dos_state_replace(const DosState& state);

// The process's working directory; "/" when the host cannot say.
std::string host_working_directory();

bool is_path_separator(char c);
// By name ignoring ASCII case; names equal but for case in byte order, so
// upper case comes first.
bool ascii_name_less(std::string_view a, std::string_view b);

std::string host_path_of(const DriveState& drive, const std::vector<std::string>& components);
// "C:\DIR\SUB"; "C:\" for the root.
std::string dos_form_of(int drive, const std::vector<std::string>& components);

// One attempt at a service: its DOS result, and what to tell the
// critical-error hook when the host reported a device error.
struct CallResult {
    int error = DOS_OK;
    int device_code = -1;  // -1: not a device error
    int drive = 0;
    bool writing = false;
};

CallResult call_ok(int drive);
// not_found: the DOS code a missing name means here (file or path not found).
CallResult call_failed(int host_errno, int drive, bool writing, int not_found = DOS_FILE_NOT_FOUND);
CallResult call_error(int dos_error, int drive);

// True when the hook asked for the call to be repeated.
bool offer_device_error(const CallResult& result);

// Repeats the attempt for as long as it meets a device error and the
// critical-error hook answers retry. Returns the DOS result.
template <typename Attempt>
int dos_call(Attempt attempt) {
    backend().before_blocking();
    for (;;) {
        const CallResult result = attempt();
        if (result.device_code < 0 || !offer_device_error(result)) return result.error;
    }
}

enum class PathTarget {
    existing,   // the named entry must exist (a dangling link does)
    directory,  // it must be a directory (a link to one counts)
    parent,     // its directory must exist; the entry may not
};

struct ResolvedPath {
    int drive = 0;
    std::vector<std::string> components;  // real names; the parent's when the entry is missing
    std::string host;                     // the entry's host path
    bool exists = true;
    std::string name;  // the entry's name: real, or as typed when missing; "" for a root
};

// A DOS path ("D:\X\Y", "X\Y" from the drive's current directory, "\X", with
// "." and ".." never above the root; "/" also separates) resolved case-blind:
// an exact name wins, else the first in name order that differs only in case.
// "C:" alone and "" name the current directory.
CallResult resolve_dos_path(const std::string& path, PathTarget target, ResolvedPath& out);

// The real name in a host directory for a typed one: 0, or the errno
// (ENOENT when none matches).
int lookup_name(const std::string& directory, const std::string& name, std::string& real);

// The services' own changes to a host directory, so that what lookup_name
// remembers of it stays true.
void name_added(const std::string& directory, const std::string& name);
void name_removed(const std::string& directory);
// A change made through a directory handle, whose host path is not known.
void names_changed();

// A name that stays inside its directory: not empty, ".", "..", nor holding a
// "/" or a NUL.
bool is_single_name(std::string_view name);

// A file (device, inode) open for reading through a handle of the file
// services: the source of a copy, say.
bool open_for_reading(std::uint64_t device, std::uint64_t inode);
// The mode and size a handle's file had when the services opened it for
// reading; false for any other handle.
bool opened_for_reading(int handle, unsigned& mode, std::uint64_t& size);
// Whether the file open for reading through the handle was sparse when it
// was opened: its blocks took less than its size.
bool opened_sparse(int handle);
// The drive a handle of the services was opened on, for the critical-error
// hook; the current drive for any other.
int handle_drive(int handle);
// call_failed for a call on a handle.
CallResult handle_failed(int host_errno, int handle, bool writing);
// ENOSPC and its kin: a write that does not fit, never a device error.
bool is_full_disk(int host_errno);
// A descriptor made for writing, as a handle of the file services (moved above
// the standard handles, its drive remembered for the critical-error hook);
// -1 with errno when it cannot be moved, the descriptor closed.
int handle_for_written(int fd, int drive);

// The bytes a file's blocks take on its file system: fewer than its size
// for a sparse file. st_blocks counts 512-byte units on Linux, whatever the
// file system's own block.
inline std::uint64_t allocated_bytes(const struct stat& info) {
    return static_cast<std::uint64_t>(info.st_blocks) * 512;
}

// An entry as find-first reports it, from a name relative to a directory fd
// (or AT_FDCWD and a whole path). 0, or the errno of its stat.
int host_entry(int directory_fd, const char* name, FindEntry& entry);
// The status of a name in a directory, a link not followed, with the
// identity it gives the entry. 0, or the errno.
int host_status(int directory_fd, const char* name, struct stat& info, EntryIdentity& identity);
// The same of an open descriptor's file.
int host_open_status(int fd, struct stat& info, EntryIdentity& identity);
// True when what stands there now is the file that was found.
bool host_same_entry(const EntryIdentity& found, const EntryIdentity& now);
// Counted for dos_identity_checks (dos_find.h).
void host_identity_checked();

// Whether /proc/self/fd names this process's descriptors, which a nameless
// file and a file the process may not read are reached by; probed once.
bool host_has_proc_fds();
