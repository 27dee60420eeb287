#pragma once
// Find-first/find-next over one directory, into a record the caller owns: a
// walk keeps one per level, so an enumeration suspended for a recursion
// resumes where it was. An enumeration sees the directory as it was at its
// find-first, in name order ignoring ASCII case ("." and ".." are never
// delivered).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_entry.h"
#include "platform/dos/planned_find.h"

struct FindEntry {
    std::string name;  // the real name, host bytes
    std::uint8_t attribute = 0;
    std::uint16_t time = 0;  // packed as DOS packs it, local time
    std::uint16_t date = 0;
    std::uint64_t size = 0;  // 0 for directories and special files
    // The bytes its blocks take (fewer than size: a sparse file); the most
    // when not known, so that the size stands.
    std::uint64_t allocated = UINT64_MAX;
    bool is_link = false;    // a symbolic link: counted as what it points to
    EntryIdentity identity;  // of the entry itself, from the same status
};

// One read of a directory: its names and what was looked up of each entry.
struct DirectoryRead;

// What the caller would throw away unseen, beyond the attribute set: an entry
// is delivered only with every required bit, and never a link with no_links.
// Where the directory's listing tells an entry's kind, one that cannot pass
// takes no status call.
struct FindFilter {
    int required = 0;
    bool no_links = false;
};
// What a walk descends into: directories themselves, never a link to one.
inline constexpr FindFilter FIND_DIRECTORIES_ONLY = {ATTRIBUTE_DIRECTORY, true};

struct FindRecord : FindEntry {
    // Where the entries were found: the directory read, held open.
    DirectoryRef directory;
    // The rest of the enumeration, chosen at find-first: places in the read
    // it was served from, which it keeps alive until the last is delivered.
    std::shared_ptr<DirectoryRead> read;
    std::vector<std::uint32_t> pending;
    std::size_t next = 0;
    bool look_up_on_delivery = false;  // pending holds entries not looked up yet
    int attributes = 0;                // the attribute set of the find-first
    FindFilter filter;                 // and its filter
    // keys_read() (backend.h) just before the delivered entry's status was
    // taken (by its delivery, or for all at find-first); never equal to it
    // when an earlier enumeration of the read took it.
    std::uint64_t keys_read_before = 0;
};

// One read of a directory, for several enumerations of it (the walker's file
// pass and directory pass): each sees the names as they were at the read,
// and an entry's status is looked up at most once, when an enumeration first
// delivers it (a name with no wild card: at its find-first).
struct DirectorySnapshot {
    DirectoryRef directory;
    std::shared_ptr<DirectoryRead> read;
};

// The last part of the path is the pattern: "*" any run of characters, "?"
// any one character, ASCII case ignored; "*" and "*.*" match every name; a
// pattern ending in "." matches names without a dot; one with no wild card
// names one entry (the exact-case name when there are several). An entry with
// hidden, system or directory set is delivered only when the attribute set
// asks for that bit. 0 with the first entry in the record, or
// DOS_FILE_NOT_FOUND, DOS_PATH_NOT_FOUND, DOS_ACCESS_DENIED, DOS_INVALID_DRIVE.
int dos_find_first(const std::string& pattern, int attributes, FindRecord& record);
// The same in a directory held open; the pattern is a name pattern only (a
// "\" in it is a byte of a name).
int dos_find_first_in(const DirectoryRef& directory, const std::string& pattern, int attributes,
                      FindRecord& record, FindFilter filter = {});
// Reads the directory's entries once. 0, or DOS_PATH_NOT_FOUND,
// DOS_ACCESS_DENIED, DOS_INVALID_DRIVE.
int dos_read_directory(const DirectoryRef& directory, DirectorySnapshot& snapshot);
// Directory listings read ahead of a walk (dos_read_ahead.h).
class DirectoryReadAhead;
// Read-ahead for a walk of the tree below start that writes into target
// (null: nowhere) and makes the finds of each listing (directory_read.h);
// null when the walk reads every directory itself.
std::unique_ptr<DirectoryReadAhead> dos_walk_read_ahead(const DirectoryRef& start,
                                                        const DirectoryRef& target,
                                                        const std::vector<PlannedFind>& finds);
// dos_read_directory for the walk at names below its start: the listing read
// ahead of this very directory when there is one, else a read of its own,
// whose subdirectories may then be read ahead.
int dos_read_directory_ahead(DirectoryReadAhead* ahead, const DirectoryRef& directory,
                             const std::vector<std::string>& names, DirectorySnapshot& snapshot);
// dos_find_first_in over the snapshot, as the directory was at its read.
int dos_find_first_from(DirectorySnapshot& snapshot, const std::string& pattern, int attributes,
                        FindRecord& record, FindFilter filter = {});
// 0 with the next entry, or DOS_NO_MORE_FILES.
int dos_find_next(FindRecord& record);

// How many times a directory's entries have been read, so that tests can
// count the reads a walk makes.
std::uint64_t dos_directory_reads();
// Of those, how many were read ahead of the walk by a worker.
std::uint64_t dos_directory_reads_ahead();
// How many entries have been looked up (one status call each, two for a link;
// one more for the file handle where the file system keeps no birth time).
std::uint64_t dos_entry_lookups();
// How many status calls (statx or fstatat) entries have cost: a look-up's,
// a link's target's, an identity check's through host_status.
std::uint64_t dos_status_calls();
// For tests: every directory read from now on as a file system that tells
// no entry's kind in its listing (DT_UNKNOWN) gives it.
void dos_find_hide_entry_kinds(bool hide);
// How many times a found entry was checked again for being the file found
// (once a key has been read since its find, or a link's own status): a run
// over regular files without key waits makes none.
std::uint64_t dos_identity_checks();

// The attribute byte find-first would report for the entry: the find's own
// while it is fresh (fresh_found_attribute), else from a status taken now. 0,
// or a DOS error code (DOS_FILE_NOT_FOUND when it is gone).
int dos_entry_attributes(const EntryPlace& place, int& attributes);

// The name test of find-first, for one name.
bool dos_pattern_matches(std::string_view pattern, std::string_view name);
