/*
 * Checks directory handles that together keep a bounded number of host descriptors open and reopen
 * the others when asked. open_chain makes nested directories and opens each from its parent,
 * filling levels with handles and paths with the matching host paths, index for index. The tests
 * then ask a handle for its descriptor and compare device and inode with what the host path names.
 * The counts of held directories and reopens cover the handles together, so the chain test reads
 * them before and after its steps.
 */
#include "platform/dos/directory_handle.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/dos_entry.h"
#include "support/temp_tree.h"
#include "support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

constexpr int DRIVE_C = 2;

// The descriptor opendir uses for the listing is counted too; it is in the earlier and the later
// count alike, so the two still compare. -1 means /proc could not be read.
int open_descriptors() {
    int count = 0;
    DIR* listing = ::opendir("/proc/self/fd");
    if (!listing) return -1;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(listing);
    return count;
}

// Device and inode together identify a directory, so another one standing under the same path does
// not pass. A negative fd gives false before any system call.
bool same_directory(int fd, const std::string& host_path) {
    struct stat held {
    }, named{};
    return fd >= 0 && ::fstat(fd, &held) == 0 && ::stat(host_path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

class DirectoryHandleTest : public ::testing::Test {
  protected:
    // d1/d2/.../dN below the tree's root, each opened from its parent as the
    // walker opens it; levels[0] is the root, typed and held.
    void open_chain(int depth) {
        std::string relative;
        for (int level = 1; level <= depth; ++level) {
            if (level > 1) relative += '/';
            relative += 'd';
            relative += std::to_string(level);
        }
        tree.directory(relative);
        // The handle takes this descriptor over: the chain test finds it closed once levels is
        // cleared.
        const int fd = ::open(tree.root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        levels.push_back(std::make_shared<const DirectoryHandle>(fd, DRIVE_C));
        paths.push_back(tree.root());
        for (int level = 1; level <= depth; ++level) {
            DirectoryRef below;
            std::string name = std::to_string(level);
            name.insert(name.begin(), 'd');
            ASSERT_EQ(dos_open_subdirectory(levels.back(), name, below), 0) << name;
            levels.push_back(below);
            paths.push_back(paths.back() + "/" + name);
            // Taken after each open, so a brief rise above the bound during the descent would show
            // as well.
            most_held = std::max(most_held, held_directory_count());
        }
    }

    TempTree tree{"dw_handle_"};
    std::vector<DirectoryRef> levels;
    std::vector<std::string> paths;
    int most_held = 0;
};

TEST_F(DirectoryHandleTest, a_chain_deeper_than_the_bound_holds_the_bound_and_reaches_each_again) {
    constexpr int DEPTH = 100;
    const int before = open_descriptors();
    ASSERT_NO_FATAL_FAILURE(open_chain(DEPTH));

    EXPECT_EQ(most_held, HELD_DIRECTORY_LIMIT);
    EXPECT_LE(open_descriptors(), before + HELD_DIRECTORY_LIMIT + 1) << "the root besides";
    // Read after the descent, so that the later comparison counts just the reopens the climb
    // causes.
    const std::uint64_t reopens = directory_reopens();
    // Up from the bottom as a walk climbs, then a jump to the top and one back.
    std::vector<int> order;
    for (int level = DEPTH; level >= 0; --level)
        order.push_back(level);
    order.insert(order.end(), {DEPTH, 1, DEPTH / 2, DEPTH});
    for (const int level : order) {
        EXPECT_TRUE(same_directory(levels[level]->fd(), paths[level])) << "level " << level;
        EXPECT_LE(held_directory_count(), HELD_DIRECTORY_LIMIT) << "level " << level;
    }
    EXPECT_GT(directory_reopens(), reopens) << "the upper levels were given back";
    EXPECT_LE(open_descriptors(), before + HELD_DIRECTORY_LIMIT + 1);

    levels.clear();
    EXPECT_EQ(held_directory_count(), 0);
    EXPECT_EQ(open_descriptors(), before) << "every descriptor goes with its handle";
}

TEST_F(DirectoryHandleTest, a_name_that_no_longer_holds_the_directory_opened_is_never_followed) {
    struct Case {
        const char* label;
        // What is put under d1's name once the real one is moved away.
        void (*put)(const std::string& name, const std::string& moved);
    };
    const Case cases[] = {
        {"another directory, with the same names below",
         [](const std::string& name, const std::string& moved) {
             fs::create_directories(name + "/d2");
             (void)moved;
         }},
        {"a link to the directory itself",
         [](const std::string& name, const std::string& moved) {
             fs::create_directory_symlink(moved, name);
         }},
        {"a file", [](const std::string& name, const std::string&) { std::ofstream(name) << "x"; }},
    };
    for (const Case& c : cases) {
        // open_chain appends, so without clearing, levels[1] would still be the previous case's
        // d1.
        levels.clear();
        paths.clear();
        fs::remove_all(tree.path("d1"));
        fs::remove_all(tree.path("moved"));
        // Two levels beyond the bound: by the time the deepest is open, d1 and d2 have been given
        // back and must be found again by name.
        ASSERT_NO_FATAL_FAILURE(open_chain(HELD_DIRECTORY_LIMIT + 2));
        const std::string name = tree.path("d1"), moved = tree.path("moved");
        fs::rename(name, moved);
        c.put(name, moved);

        EXPECT_EQ(levels[1]->fd(), -1) << c.label;
        EXPECT_FALSE(dos_directory_reachable(levels[1])) << c.label;
        EXPECT_EQ(levels[2]->fd(), -1) << c.label << ": nor anything reached through it";
        DirectoryRef below;
        EXPECT_NE(dos_open_subdirectory(levels[1], "d2", below), 0) << c.label;
        // paths.back() begins with name; cutting that off leaves /d2/d3 and so on, which is then
        // looked up below the moved directory.
        EXPECT_TRUE(same_directory(levels.back()->fd(), moved + paths.back().substr(name.size())))
            << c.label << ": a held one is the directory it always was";

        // What was put there has to go first, since a rename cannot replace a filled directory.
        // For the link case remove_all takes the link and leaves its target.
        fs::remove_all(name);
        fs::rename(moved, name);
        EXPECT_TRUE(same_directory(levels[2]->fd(), paths[2])) << c.label << ": back in place";
    }
}

TEST_F(DirectoryHandleTest, the_soft_open_file_limit_is_raised_to_the_hard_one) {
    EXPECT_TRUE(run_unprivileged([] {
        rlimit limit{64, 256};
        // Soft 64, hard 256: without privilege the soft limit can rise as far as 256 and no
        // further.
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
        host_raise_open_file_limit();
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
        EXPECT_EQ(limit.rlim_cur, 256u);
        EXPECT_EQ(limit.rlim_max, 256u);
    }));
}

}  // namespace
