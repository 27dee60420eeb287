// A COPY clones first where the file system can, through clone calls that
// act as file systems do: one that clones, one that cannot, one that breaks
// off part way, one that says it cloned and did not.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/copy_engine.h"
#include "engine/engine_fixture.h"
#include "platform/dos/dos_copy.h"

namespace {

using namespace engine_test;

int clone_calls = 0;

off_t size_of(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? info.st_size : -1;
}

// The bytes, by hand: what a file system that clones ends with.
int clone_whole(int source, int target) {
    ++clone_calls;
    return clone_by_hand(source, target);
}

// A clone of zeros that shares every block: the size alone, no space taken.
int clone_sparse(int source, int target) {
    ++clone_calls;
    return ::ftruncate(target, size_of(source)) == 0 ? 0 : errno;
}

int cannot_clone(int, int) {
    ++clone_calls;
    return EOPNOTSUPP;
}

int no_room_to_clone(int, int) {
    ++clone_calls;
    return ENOSPC;
}

// Half the file, then a device error.
int breaks_off(int source, int target) {
    ++clone_calls;
    std::string half(static_cast<std::size_t>(size_of(source) / 2), '\0');
    [[maybe_unused]] const ssize_t read = ::pread(source, half.data(), half.size(), 0);
    [[maybe_unused]] const ssize_t written = ::pwrite(target, half.data(), half.size(), 0);
    return EIO;
}

// Says it cloned; the target holds a stray part.
int claims_and_does_not(int, int target) {
    ++clone_calls;
    [[maybe_unused]] const ssize_t written = ::write(target, "stray", 5);
    return 0;
}

class CloneTest : public EngineTest {
  protected:
    void TearDown() override {
        set_clone_call(nullptr);
        set_backend(&keyboard);
        EngineTest::TearDown();
    }
};

std::string content_of_size(std::size_t size) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i)
        bytes += static_cast<char>('a' + i % 23);
    return bytes;
}

// Whatever the clone call does, the file ends copied exactly, dated as its
// source and logged as copied, or as a copy error with nothing of it left
// and an old copy as it was.
TEST_F(CloneTest, each_clone_outcome_ends_in_a_complete_copy_or_the_copy_error) {
    struct Case {
        const char* label;
        CloneCall call;
        bool old_destination;
        bool copied;
        bool data_copied;  // the data copy ran after the clone
    };
    const Case cases[] = {
        {"a clone", clone_whole, false, true, false},
        {"a clone over an old copy", clone_whole, true, true, false},
        {"a file system that cannot clone", cannot_clone, true, true, true},
        {"no room for the clone's own records", no_room_to_clone, false, true, true},
        {"a clone that says it was made and was not", claims_and_does_not, true, true, true},
        {"a clone that breaks off part way, over an old copy", breaks_off, true, false, false},
        {"a clone that breaks off part way, a new name", breaks_off, false, false, false},
    };
    const std::string source = content_of_size(300000);
    for (const Case& c : cases) {
        fresh();
        file("c/big.bin", source);
        stamp("c/big.bin", {1992, 6, 9, 14, 3, 17}, 123456789);
        if (c.old_destination) file("d/big.bin", "the old copy, which is longer than nothing");
        set_up_copy();
        open_log(COPY_LOG_NAME);
        set_clone_call(c.call);
        clone_calls = 0;
        int chunks = 0;  // the data copy's: none when a clone did it
        SafePoints counting(keyboard, [&chunks](int n) { chunks = n; });
        set_backend(&counting);

        const RunOutcome outcome = walk();
        set_backend(&keyboard);

        EXPECT_FALSE(outcome.ended || outcome.keys_used_up) << c.label;
        EXPECT_EQ(clone_calls, 1) << c.label << window_lines();
        EXPECT_EQ(chunks > 0, c.data_copied) << c.label;
        const std::vector<std::string> left = c.copied || c.old_destination
                                                  ? std::vector<std::string>{"big.bin"}
                                                  : std::vector<std::string>{};
        EXPECT_EQ(names_in(path("d")), left) << c.label << ": no temporary stays";
        const std::string outcome_text =
            c.copied ? "\r\ncopied to:\r\n" : "Copy error!, file not copied to:\r\n";
        EXPECT_EQ(log_bytes(COPY_LOG_NAME), std::string(LOG_HEADER_BYTES) + "C:\\big.bin" +
                                                outcome_text + "D:\\big.bin\r\n\r\n")
            << c.label;
        if (c.copied) {
            EXPECT_TRUE(content("d/big.bin") == source) << c.label;
            EXPECT_EQ(modified("d/big.bin").tv_sec, modified("c/big.bin").tv_sec) << c.label;
            EXPECT_EQ(modified("d/big.bin").tv_nsec, 123456789) << c.label;
        } else if (c.old_destination) {
            EXPECT_EQ(content("d/big.bin"), "the old copy, which is longer than nothing")
                << c.label;
        }
    }
}

// A clone takes no room: a file larger than the free space is cloned, where
// without a clone it is refused for space as before.
TEST_F(CloneTest, a_file_larger_than_the_free_space_is_cloned_and_refused_only_without_a_clone) {
    struct Case {
        CloneCall call;
        const char* outcome;
    };
    for (const Case& c : {Case{clone_sparse, "copied to:"},
                          Case{cannot_clone, "Insufficient Disk Space, File not copied!"}}) {
        fresh();
        if (!mount_tmpfs("d", "64k")) GTEST_SKIP() << "cannot mount a small tmpfs here";
        const std::uint64_t room = free_bytes(DRIVE_D);
        file("c/zeros.bin", std::string(room + 8192, '\0'));
        set_up_copy();
        set_clone_call(c.call);

        walk();

        EXPECT_EQ(window_line(1), c.outcome) << window_lines();
        const bool cloned = c.call == clone_sparse;
        EXPECT_EQ(run_state.space_refusals, cloned ? 0 : 1);
        EXPECT_EQ(exists("d/zeros.bin"), cloned);
        if (cloned) {
            EXPECT_TRUE(content("d/zeros.bin") == content("c/zeros.bin"));
        }
    }
}

// A file system that cannot clone is asked once a run; one that refused one
// file for its own reasons is asked again for the next.
TEST_F(CloneTest, a_file_system_that_cannot_clone_is_asked_once_a_run) {
    struct Case {
        CloneCall call;
        int calls;
    };
    for (const Case& c : {Case{cannot_clone, 1}, Case{no_room_to_clone, 3}}) {
        fresh();
        file("c/a.txt", "one");
        file("c/b.txt", "two");
        file("c/c.txt", "three");
        set_up_copy();
        set_clone_call(c.call);
        clone_calls = 0;

        walk();

        EXPECT_EQ(clone_calls, c.calls) << window_lines();
        EXPECT_EQ(content("d/c.txt"), "three");
    }
}

// A hidden file is refused as before: no clone is tried for a file its
// attributes refuse.
TEST_F(CloneTest, a_file_its_attributes_refuse_is_never_cloned) {
    file("c/.hidden", "secret");
    set_up_copy();
    set_clone_call(clone_whole);
    clone_calls = 0;

    walk();

    EXPECT_EQ(window_line(1), "File marked Hidden, cannot be copied.") << window_lines();
    EXPECT_EQ(clone_calls, 0);
    EXPECT_FALSE(exists("d/.hidden"));
}

// The first of the places a tool may be installed, or "".
std::string tool_path(const std::string& name) {
    for (const char* directory : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        const std::string candidate = directory + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

class BtrfsCloneTest : public EngineTest {
  protected:
    // A btrfs of its own at b, made on an image file in the test's tree and
    // mounted through a loop device; the reason when the machine does not
    // allow it.
    std::string mount_btrfs(std::uintmax_t image_bytes) {
        const std::string mkfs = tool_path("mkfs.btrfs");
        if (mkfs.empty()) return "mkfs.btrfs is not installed (btrfs-progs)";
        if (::geteuid() != 0) return "mounting an image needs root";
        if (::access("/dev/loop-control", W_OK) != 0) return "no loop devices here";
        const std::string image = path("btrfs.img");
        std::ofstream(image, std::ios::binary).close();
        std::filesystem::resize_file(image, image_bytes);
        directory("b");
        const std::string quiet = " >/dev/null 2>&1";
        if (std::system((mkfs + " -q -M -f '" + image + "'" + quiet).c_str()) != 0) {
            return "mkfs.btrfs failed";
        }
        if (std::system(("mount -o loop '" + image + "' '" + path("b") + "'" + quiet).c_str()) !=
            0) {
            return "this machine does not allow a loop mount";
        }
        mounts.push_back(path("b"));
        directory("b/c");
        directory("b/d");
        map("C=" + path("b/c") + ";D=" + path("b/d"));
        return "";
    }
};

// On a real copy-on-write file system: a file larger than the free space is
// copied as a clone, byte for byte, dated to the nanosecond, and logged as
// copied, taking none of the space.
TEST_F(BtrfsCloneTest, a_file_larger_than_the_free_space_is_copied_as_a_clone) {
    const std::string refused = mount_btrfs(160u << 20);
    if (!refused.empty()) GTEST_SKIP() << refused;
    const std::uint64_t room = free_bytes(DRIVE_D);
    // More than half the room: what is left after it cannot hold a second one.
    const std::size_t size = static_cast<std::size_t>(room * 6 / 10);
    file("b/c/big.bin", content_of_size(size));
    stamp("b/c/big.bin", {2023, 1, 31, 23, 59, 58}, 987654321);
    // The space is taken once the data is on the disk.
    const int mounted = ::open(path("b").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(mounted, 0);
    ::syncfs(mounted);
    ::close(mounted);
    const std::uint64_t left = free_bytes(DRIVE_D);
    ASSERT_LT(left, size) << "the file must not fit the free space";
    set_up_copy();
    open_log(COPY_LOG_NAME);

    const RunOutcome outcome = walk();

    EXPECT_FALSE(outcome.ended || outcome.keys_used_up);
    EXPECT_EQ(window_line(1), "copied to:") << window_lines();
    EXPECT_EQ(run_state.space_refusals, 0);
    EXPECT_TRUE(content("b/d/big.bin") == content("b/c/big.bin")) << "byte exact";
    EXPECT_EQ(modified("b/d/big.bin").tv_sec, modified("b/c/big.bin").tv_sec);
    EXPECT_EQ(modified("b/d/big.bin").tv_nsec, 987654321);
    log_close();
    EXPECT_EQ(content(std::string("b/c/") + COPY_LOG_NAME),
              std::string(LOG_HEADER_BYTES) + "C:\\big.bin\r\ncopied to:\r\nD:\\big.bin\r\n\r\n");
    EXPECT_GT(free_bytes(DRIVE_D) + (8u << 20), left) << "the clone shares the source's blocks";
    EXPECT_EQ(names_in(path("b/d")), std::vector<std::string>{"big.bin"});
}

}  // namespace
