#pragma once
// An ext4 of 128-byte inodes for a test: no birth times, and a freed inode
// number given to the next new file at once. Made on an image file in the
// test's own tree and mounted through a loop device; header only, for the
// in-process and the real-binary tests alike.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace small_inode_image {

// The first of the places a tool may be installed, or "".
inline std::string tool_path(const std::string& name) {
    for (const char* directory : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        const std::string candidate = directory + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

inline bool keeps_birth_times(const std::string& host) {
    struct statx record {};
    return ::statx(AT_FDCWD, host.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &record) == 0 &&
           (record.stx_mask & STATX_BTIME) != 0;
}

// Mounts the file system made on image at directory (which must exist): ""
// when it is there, else the reason the machine does not allow it. The
// caller unmounts it before its tree goes.
inline std::string mount(const std::string& image, const std::string& directory) {
    const std::string mkfs = tool_path("mkfs.ext4");
    if (mkfs.empty()) return "mkfs.ext4 is not installed (e2fsprogs)";
    if (::geteuid() != 0) return "mounting an image needs root";
    if (::access("/dev/loop-control", W_OK) != 0) return "no loop devices here";
    std::ofstream(image, std::ios::binary).close();
    std::filesystem::resize_file(image, 16u << 20);
    const std::string quiet = " >/dev/null 2>&1";
    if (std::system((mkfs + " -q -F -I 128 '" + image + "'" + quiet).c_str()) != 0) {
        return "mkfs.ext4 -I 128 failed";
    }
    if (std::system(("mount -o loop '" + image + "' '" + directory + "'" + quiet).c_str()) != 0) {
        return "this machine does not allow a loop mount";
    }
    return "";
}

// Mounted at directory, made if need be, while it lives; refused() says why
// not.
class Mounted {
  public:
    Mounted(const std::string& image, const std::string& directory) : directory_(directory) {
        std::filesystem::create_directories(directory);
        refused_ = mount(image, directory);
        mounted_ = refused_.empty();
        if (mounted_ && keeps_birth_times(directory)) {
            refused_ = "this kernel keeps birth times in small inodes";
        }
    }
    ~Mounted() {
        if (mounted_) ::umount2(directory_.c_str(), MNT_DETACH);
    }
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;
    const std::string& refused() const { return refused_; }

  private:
    std::string directory_;
    std::string refused_;
    bool mounted_ = false;
};

}  // namespace small_inode_image
