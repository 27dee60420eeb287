#include "platform/dos/directory_handle.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

// Only the run's thread opens and reaches directories: the painter never
// touches a handle, so the list needs no lock.
struct HeldDirectories {
    const DirectoryHandle* newest = nullptr;
    const DirectoryHandle* oldest = nullptr;
    int count = 0;
    std::uint64_t reopens = 0;

    void unlink(const DirectoryHandle* handle) {
        (handle->newer_ ? handle->newer_->older_ : newest) = handle->older_;
        (handle->older_ ? handle->older_->newer_ : oldest) = handle->newer_;
        handle->newer_ = handle->older_ = nullptr;
        --count;
    }
    void push_newest(const DirectoryHandle* handle) {
        handle->older_ = newest;
        handle->newer_ = nullptr;
        (newest ? newest->newer_ : oldest) = handle;
        newest = handle;
        ++count;
    }
    void touch(const DirectoryHandle* handle) {
        if (newest == handle) return;
        unlink(handle);
        push_newest(handle);
    }
    // Pre: the handle holds its descriptor and is not in the list.
    void add(const DirectoryHandle* handle) {
        push_newest(handle);
        while (count > HELD_DIRECTORY_LIMIT) {
            const DirectoryHandle* given_back = oldest;
            unlink(given_back);
            ::close(given_back->fd_);
            given_back->fd_ = -1;
        }
    }
};

namespace {

HeldDirectories held;

constexpr int REACH_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

}  // namespace

DirectoryHandle::DirectoryHandle(int fd, int drive) : fd_(fd), drive_(drive) {}

DirectoryHandle::DirectoryHandle(int fd, DirectoryRef parent, std::string name,
                                 std::uint64_t device, std::uint64_t inode)
    : fd_(fd),
      drive_(parent->drive()),
      parent_(std::move(parent)),
      name_(std::move(name)),
      device_(device),
      inode_(inode) {
    if (fd_ >= 0) held.add(this);
}

DirectoryHandle::~DirectoryHandle() {
    if (fd_ < 0) return;
    if (parent_) held.unlink(this);
    ::close(fd_);
}

int DirectoryHandle::fd() const {
    if (!parent_) return fd_;
    if (fd_ < 0 && !reach()) return -1;
    held.touch(this);
    return fd_;
}

bool DirectoryHandle::reach() const {
    std::vector<const DirectoryHandle*> given_back;
    const DirectoryHandle* from = this;
    for (; from->parent_ && from->fd_ < 0; from = from->parent_.get())
        given_back.push_back(from);
    if (from->fd_ < 0) return false;
    // Newest, so that reaching the first one below cannot give it back.
    if (from->parent_) held.touch(from);
    for (auto it = given_back.rbegin(); it != given_back.rend(); ++it) {
        const DirectoryHandle& below = **it;
        const int fd = ::openat(below.parent_->fd_, below.name_.c_str(), REACH_FLAGS);
        if (fd < 0) return false;
        struct stat info {};
        // Whatever stands under the name now must be the directory walked.
        if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) ||
            static_cast<std::uint64_t>(info.st_dev) != below.device_ ||
            static_cast<std::uint64_t>(info.st_ino) != below.inode_) {
            ::close(fd);
            return false;
        }
        below.fd_ = fd;
        ++held.reopens;
        held.add(&below);
    }
    return true;
}

bool dos_directory_reachable(const DirectoryRef& directory) {
    return directory && directory->fd() >= 0;
}

int held_directory_count() {
    return held.count;
}

std::uint64_t directory_reopens() {
    return held.reopens;
}

void host_raise_open_file_limit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    // An unlimited hard limit is more than the kernel gives: then as before.
    ::setrlimit(RLIMIT_NOFILE, &limit);
}
