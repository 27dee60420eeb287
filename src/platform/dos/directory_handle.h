#pragma once
// An open host directory (a path handle: reading it takes a search right,
// not a read right) and the drive it belongs to, for the critical-error hook.
// A tree can be deeper than the open-file limit allows descriptors: a
// subdirectory's descriptor may be given back, and is reached again from its
// parent by its exact name when it is next needed.

#include <cstdint>
#include <memory>
#include <string>

class DirectoryHandle;
// Shared: an entry found in a directory keeps it while it is waiting to be
// acted on (a preview list holds many), and a subdirectory its parent.
using DirectoryRef = std::shared_ptr<const DirectoryHandle>;

// Subdirectory descriptors held open at once; the least recently used goes
// back first. Typed directories are held besides, for as long as they live.
inline constexpr int HELD_DIRECTORY_LIMIT = 32;

class DirectoryHandle {
  public:
    // A directory reached by a typed path: held open for its whole life.
    DirectoryHandle(int fd, int drive);
    // A subdirectory opened from its parent by its exact name; device and
    // inode say which directory it is.
    DirectoryHandle(int fd, DirectoryRef parent, std::string name, std::uint64_t device,
                    std::uint64_t inode);
    ~DirectoryHandle();
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;

    // The descriptor, reached again by exact names from the nearest held
    // ancestor when it was given back, links never followed; -1 when its
    // name no longer holds this directory (same device and inode), or it
    // cannot be reached. It stays open until HELD_DIRECTORY_LIMIT other
    // subdirectories have been opened or reached again.
    int fd() const;
    int drive() const { return drive_; }
    // Of a subdirectory, which directory it is; 0 for a typed one.
    std::uint64_t device() const { return device_; }
    std::uint64_t inode() const { return inode_; }

  private:
    friend struct HeldDirectories;
    bool reach() const;

    mutable int fd_;
    int drive_;
    DirectoryRef parent_;  // null: never given back
    std::string name_;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    // The held subdirectory handles, most recently used first.
    mutable const DirectoryHandle* newer_ = nullptr;
    mutable const DirectoryHandle* older_ = nullptr;
};

// Whether the directory's descriptor can be had, reached again if need be:
// false when it is null or no longer stands under its names.
bool dos_directory_reachable(const DirectoryRef& directory);

// How many subdirectory descriptors are held now, and how many times one was
// reached again, so that tests can see the bound kept.
int held_directory_count();
std::uint64_t directory_reopens();

// Raises the soft limit on open files to the hard one: a deep walk, a copy's
// files and the log all need descriptors.
void host_raise_open_file_limit();
