#pragma once
// Copies of small files made ahead of the run's thread by worker threads:
// each a nameless file (O_TMPFILE) in the run's target directory, whole, with
// the source's mode and time, and no name until the run's thread, reaching
// the file in its own order, links it in. A worker never meets the
// critical-error hook, a key or the screen: whatever stops it just leaves the
// file to the run's thread, which then does it as it would have. Dropped, or
// left at the program's end, a nameless file vanishes with its descriptor.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/dos_entry.h"
#include "platform/dos/dos_time.h"

// A file this large could show its progress: the run's thread copies it.
inline constexpr std::uint64_t COPY_AHEAD_SIZE_LIMIT = 8ull << 20;

// A copy prepared ahead, handed to the run's thread.
struct PreparedCopy {
    int source = -1;  // held open: its inode cannot become another file's meanwhile
    int copy = -1;    // the nameless copy
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::uint64_t made_inode = 0;  // the copy's own
    FileTime time;
    bool cloned = false;
    // The worker found that the two file systems cannot clone.
    bool clone_unsupported = false;
};

// Starts the workers for a run into the target directory: false, and nothing
// started, with one job, or where the descriptors for it cannot be had.
// Whatever an earlier run left is stopped first.
bool copy_ahead_start(const DirectoryRef& target);
bool copy_ahead_running();
// The directory the run takes its next files from: its regular files that
// the pattern matches, not hidden, in name order after `after`. What was
// prepared from another directory is dropped.
void copy_ahead_offer(const DirectoryRef& directory, const std::string& pattern,
                      const std::string& after);
// The same for the given names of the directory, in the order given (a
// preview's marked files): no listing is read.
void copy_ahead_offer_names(const DirectoryRef& directory, std::vector<std::string> names);
// Whether the directory is the one last offered.
bool copy_ahead_offered(const DirectoryRef& directory);
// The copy prepared of the name in the directory last offered, waiting for a
// worker that has it in hand: false when there is none, or when it is not a
// copy of the found file or the name no longer holds that file (one status
// call); such a copy is dropped. Copies of names before it are dropped.
bool copy_ahead_take(const DirectoryRef& directory, const std::string& name,
                     const EntryIdentity& found, PreparedCopy& copy);
// Whether nothing stands under the name in the directory, by one status call
// and without the critical-error hook; false also when that cannot be told.
bool copy_ahead_name_free(const DirectoryRef& directory, const std::string& name);
// Gives the copy the name (never over anything) and closes it: true when it
// holds the name; false, and nothing left under the name, otherwise, with
// taken set when the name held something. The copy is gone either way.
bool copy_ahead_name(PreparedCopy& copy, const DirectoryRef& directory, const std::string& name,
                     bool& taken);
// The copy goes, and its file with it.
void copy_ahead_drop(PreparedCopy& copy);
// Every copy prepared goes, and the directory is read afresh if offered again.
void copy_ahead_drop_all();
// Stops new work and waits for the copies in the workers' hands: the bytes
// the prepared copies hold on the target's file system (a clone's shared
// blocks not counted), for a free-space reading taken before the resume.
std::uint64_t copy_ahead_pause();
void copy_ahead_resume();
// Stops and joins the workers; every copy prepared goes.
void copy_ahead_stop();
// Copies prepared and named over the process's life (tests and benches take
// differences).
std::uint64_t copy_ahead_prepared();
std::uint64_t copy_ahead_named();
