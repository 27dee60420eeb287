#pragma once
// The listings of the directories a walk will enter, read and sorted on
// worker threads while the walk is still above them, in the order the walk
// enters them, into a bounded store. The walk takes each as if it had read
// it itself: only a listing of the very directory it opened (device and
// inode), read since the last key was read. Besides the names, a worker only
// chooses what the walk's finds will pick by name and kind; every status an
// entry costs is still taken by the walk, when it delivers the entry. A
// directory the run writes into is never read ahead, nor anything below it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/directory_handle.h"

struct DirectoryRead;
struct PlannedFind;

class DirectoryReadAhead {
  public:
    struct Work;
    // Which directory the run writes into, by device and inode.
    struct Target {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
    };
    // With that many worker threads, started once there is a listing to
    // read; each listing comes with what the finds will pick of it.
    DirectoryReadAhead(int workers, std::optional<Target> target, bool hide_kinds,
                       std::vector<PlannedFind> finds);
    // Stops and joins the workers; every descriptor taken is given back.
    ~DirectoryReadAhead();
    DirectoryReadAhead(const DirectoryReadAhead&) = delete;
    DirectoryReadAhead& operator=(const DirectoryReadAhead&) = delete;

    // The listing of the directory at names (below start) when one was read
    // ahead of that very directory since the last key was read; else null,
    // and the walk reads it itself. Waits for a read under way.
    std::shared_ptr<DirectoryRead> take(const std::vector<std::string>& names,
                                        const DirectoryHandle& directory);
    // The walk read the directory at names itself: its subdirectories may be
    // read ahead from here on.
    void seed(const std::vector<std::string>& names, int directory_fd, const DirectoryRead& read);

    // Listings taken from the workers so far, and read by them (for tests).
    std::uint64_t listings_taken() const;
    std::uint64_t listings_read() const;

  private:
    std::unique_ptr<Work> work_;
};

// Read-ahead for a walk of the tree below start, writing into target (null:
// none), its listings telling no kind with hide_kinds; null when there is
// nothing to gain or nothing to spare: the run works on its own thread
// (worker_jobs() is 1), no descriptor may be taken ahead, or start lies
// within target.
std::unique_ptr<DirectoryReadAhead> dos_read_ahead_start(const DirectoryRef& start,
                                                         const DirectoryRef& target,
                                                         bool hide_kinds,
                                                         const std::vector<PlannedFind>& finds);
