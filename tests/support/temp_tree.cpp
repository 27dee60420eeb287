/*
 * Makes a temporary directory for a test, fills and inspects it, and takes it down again in the
 * destructor. Removal works through directory descriptors and names relative to them, depth first,
 * without following links, so it stays within the tree. Problems are collected in one Removal
 * passed down the recursion, and reported as test failures once as much as possible has gone.
 */
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The owner's read, write and search bits: listing a directory and deleting its entries takes all
// three.
constexpr mode_t OWNER_ALL = S_IRWXU;

// One instance serves the whole recursion, so a problem deep down does not stop the removal of its
// neighbours.
struct Removal {
    dev_t device;  // the tree's own file system; others are mounts
    std::vector<std::string> problems;
};

// Empties the directory open at fd; shown is its path for messages. Each
// subdirectory gets search, read and write back before it is entered, so a
// tree a test locked comes apart for an ordinary user too.
void empty_directory(int fd, const std::string& shown, Removal& removal) {
    // From here the stream owns fd and closedir closes it; only when fdopendir fails must it be
    // closed by hand.
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        removal.problems.push_back(shown + ": " + std::strerror(errno));
        ::close(fd);
        return;
    }
    // The names are gathered before anything is deleted, because POSIX leaves open what readdir
    // returns for entries removed during the listing.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    for (const std::string& name : names) {
        const std::string place = shown + "/" + name;
        struct stat info {};
        if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            // Tested before the chmod, so a mounted file system's root keeps its mode.
            if (info.st_dev != removal.device) {
                removal.problems.push_back(place + " is still mounted");
                continue;
            }
            // Pre: not a link (lstat above), so the chmod stays in the tree.
            if ((info.st_mode & OWNER_ALL) != OWNER_ALL)
                ::fchmodat(fd, name.c_str(), (info.st_mode & 07777) | OWNER_ALL, 0);
            const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (child < 0) {
                removal.problems.push_back(place + ": " + std::strerror(errno));
                continue;
            }
            empty_directory(child, place, removal);
        }
        // A link to a directory is not S_ISDIR here, so the link itself is unlinked and its target
        // stays.
        const int flags = S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0;
        if (::unlinkat(fd, name.c_str(), flags) != 0)
            removal.problems.push_back(place + ": " + std::strerror(errno));
    }
    ::closedir(listing);
}

}  // namespace

TempTree::TempTree(std::string_view prefix) {
    std::string pattern = (fs::temp_directory_path() / prefix).string() + "XXXXXX";
    // mkdtemp replaces the six X characters in place, so pattern then holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    }
    root_ = pattern;
}

TempTree::~TempTree() {
    struct stat info {};
    // lstat, so a link put in the root's place is reported and not followed.
    if (::lstat(root_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        ADD_FAILURE() << "the temporary tree " << root_ << " is gone or no longer a directory";
        return;
    }
    // Adds the owner's bits and keeps the others: 0555 becomes 0755.
    if ((info.st_mode & OWNER_ALL) != OWNER_ALL)
        ::chmod(root_.c_str(), (info.st_mode & 07777) | OWNER_ALL);
    Removal removal{info.st_dev, {}};
    const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) {
        removal.problems.push_back(root_ + ": " + std::strerror(errno));
    } else {
        empty_directory(fd, root_, removal);
        // Anything left inside makes rmdir fail too, so its error is added only when nothing else
        // explains it.
        if (::rmdir(root_.c_str()) != 0 && removal.problems.empty())
            removal.problems.push_back(root_ + ": " + std::strerror(errno));
    }
    for (const std::string& problem : removal.problems)
        ADD_FAILURE() << "removing the temporary tree: " << problem;
}

std::string TempTree::path(std::string_view relative) const {
    if (relative.empty()) return root_;
    return root_ + "/" + std::string(relative);
}

void TempTree::file(std::string_view relative, std::string_view content) const {
    const fs::path where = path(relative);
    std::error_code error;
    // The error is not looked at here: without the parent directory the open fails, and the check
    // after close reports it.
    fs::create_directories(where.parent_path(), error);
    std::ofstream out(where, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing first flushes the buffer, so a late write error, such as a full disk, still shows in
    // the stream's state.
    out.close();
    if (!out) ADD_FAILURE() << "could not write " << where.string();
}

std::string TempTree::directory(std::string_view relative) const {
    const std::string where = path(relative);
    std::error_code error;
    fs::create_directories(where, error);
    if (error) ADD_FAILURE() << "could not make " << where << ": " << error.message();
    return where;
}

std::string TempTree::content(std::string_view relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// symlink_status looks at the link itself. A path that cannot be examined counts as absent.
bool TempTree::exists(std::string_view relative) const {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path(relative), ignored));
}
