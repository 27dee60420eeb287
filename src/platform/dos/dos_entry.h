#pragma once
// Found entries acted on as found: through the directory they were read from,
// held open, and by their exact name bytes. A "\", "..", "*" or line feed in
// such a name is just a byte, and a directory swapped for a link after it was
// opened cannot lead anywhere else.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/dos/directory_handle.h"
#include "platform/dos/dos_time.h"

// The attribute byte of a found entry.
inline constexpr std::uint8_t ATTRIBUTE_READ_ONLY = 0x01;  // no owner write permission
inline constexpr std::uint8_t ATTRIBUTE_HIDDEN = 0x02;     // the name begins with "."
inline constexpr std::uint8_t ATTRIBUTE_SYSTEM = 0x04;     // neither file nor directory
inline constexpr std::uint8_t ATTRIBUTE_VOLUME = 0x08;     // never present
inline constexpr std::uint8_t ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr std::uint8_t ATTRIBUTE_ARCHIVE = 0x20;  // never set

// Which file an entry is: a name may come to hold another file (renamed over
// it, made anew, a link put there) while the found one waits to be acted on.
// Of the entry itself: a link's own, never its target's.
// A freed inode number is soon given again (at once on ext4), so a file made
// anew under the name can have the found one's device and inode: its birth
// time tells them apart where the file system keeps one. Where it keeps none
// (ext2/3, ext4 with small inodes, some network file systems) the rest tells
// them: a new file has its own change time and inode generation (in the file
// handle), and rarely the same size and modification time too. The link
// count only says whether a name of the file has gone since, which moves its
// change time. All 0 where there is a birth time, so that only it counts.
struct EntryIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t born_seconds = 0;
    std::uint32_t born_nanoseconds = 0;
    std::uint32_t changed_nanoseconds = 0;
    std::int64_t changed_seconds = 0;
    std::int64_t modified_seconds = 0;
    std::uint32_t modified_nanoseconds = 0;
    std::uint32_t links = 0;
    std::uint64_t size = 0;
    std::uint64_t handle = 0;  // a digest of the file handle's bytes; 0: none to be had
    friend bool operator==(const EntryIdentity&, const EntryIdentity&) = default;
};

// What the find's status said of an entry, and when it was taken: while no
// key has been read since (no user could have answered anything meanwhile),
// it stands for a status of its own.
struct FoundFacts {
    int attribute = -1;                  // the attribute byte find-first gave; -1: none
    std::uint64_t keys_read_before = 0;  // keys_read() (backend.h) just before the status
    friend bool operator==(const FoundFacts&, const FoundFacts&) = default;
};

struct EntryPlace {
    EntryPlace() = default;
    EntryPlace(DirectoryRef at, std::string exact_name, bool found_as_link,
               std::optional<EntryIdentity> found_identity = std::nullopt,
               FoundFacts found_facts = {})
        : directory(std::move(at)),
          name(std::move(exact_name)),
          is_link(found_as_link),
          identity(found_identity),
          found(found_facts) {}

    DirectoryRef directory;  // null: nowhere
    std::string name;        // exact host bytes, never a path
    bool is_link = false;    // found as a symbolic link: only then is one followed
    // As the status the find took gave it; none: no file was found there.
    std::optional<EntryIdentity> identity;
    FoundFacts found;
    friend bool operator==(const EntryPlace&, const EntryPlace&) = default;
};

// The find's attribute byte while it is fresh: no key read since its status
// was taken. -1 otherwise.
int fresh_found_attribute(const EntryPlace& place);

// A DOS path typed by the user, resolved once (case-blind, as dos_drive.h
// says) and opened. "" is the current directory of the current drive. 0, or a
// DOS error code.
int dos_open_directory(const std::string& path, DirectoryRef& directory);
// A subdirectory by its exact name, never through a link; refused (-1) when
// it is missing, not a directory, or may not be entered.
int dos_open_subdirectory(const DirectoryRef& parent, const std::string& name,
                          DirectoryRef& directory);

// What stands at a place now, links not followed.
struct EntryStatus {
    bool exists = false;
    bool is_link = false;
    bool is_regular = false;
    std::uint64_t size = 0;  // of a regular file
    // Of a regular file: the bytes its blocks take.
    std::uint64_t allocated = 0;
    EntryIdentity identity;  // when it exists
};
// 0 (also when nothing is there), or a DOS error code.
int dos_entry_status(const EntryPlace& place, EntryStatus& status);
// dos_open (dos_file.h) for a found entry: a link is followed only when the
// entry was found as one. time, when given, receives the file's date and time
// from the status the open itself takes of the handle. Once a key has been
// read since the find, the file opened must be the one found (its identity;
// a link: the link itself), else it is refused with *another, when given,
// set: a vanished one is not another, it just cannot be opened.
int dos_open_entry(const EntryPlace& place, int access, int& handle, FileTime* time = nullptr,
                   bool* another = nullptr);
// Creates, or truncates, the regular file of that exact name in the directory
// for writing (mode 0666 less the umask); a link there is never written
// through. DOS_SHARING_VIOLATION, untouched, when it is a file open for reading
// through another handle (a copy onto its own source); DOS_ACCESS_DENIED for a
// read-only file, a directory, a link or a special file; found_link, when
// given, says whether it was refused for being a link.
int dos_create_entry(const DirectoryRef& directory, const std::string& name, int& handle,
                     bool* found_link = nullptr);
// dos_delete (dos_file.h) for a found entry: the entry itself is removed (a
// link, not what it points to); a directory or a read-only file is refused.
// Only the file that was found goes: when the name now holds another one, or
// the place has no identity, it is refused as a vanished entry is
// (DOS_FILE_NOT_FOUND). While the find's facts are fresh they are the file's
// status and the delete is one call, as rm's is; once a key has been read
// since (a question, a page pause, the preview) the name's status is taken
// again and must show the found file.
int dos_delete_entry(const EntryPlace& place);

// Bytes available to the user on the directory's file system. 0, or
// DOS_INVALID_DRIVE.
int dos_directory_free_space(const DirectoryRef& directory, std::uint64_t& bytes);
// The same reading with the file system's block and whole size, in bytes.
struct DirectorySpace {
    std::uint64_t free = 0;
    std::uint64_t block = 0;
    std::uint64_t total = 0;
};
int dos_directory_space(const DirectoryRef& directory, DirectorySpace& space);
// How many times a directory's free space has been read (one call each).
std::uint64_t dos_free_space_readings();

// 1 when a DOS path (resolved as dos_change_directory resolves it) reaches the
// entry found at the place, a link followed only when it was found as one; 0
// otherwise. A "\" inside a found name makes its DOS text name something else.
int dos_path_reaches_entry(const std::string& path, const EntryPlace& place);

// 1 when the two handles hold one directory (same device and inode), whatever
// letters or paths reached them; 0 otherwise, or when either is null.
int dos_same_directory(const DirectoryRef& first, const DirectoryRef& second);
