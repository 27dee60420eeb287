/*
 * Checks saving video pages to files and loading them back, with DOS paths mapped onto a temporary
 * host directory. A layout number sets the size of the image and whether the page number counts.
 * Each test fills video memory or writes a file, calls save_screen_image or load_screen_image, and
 * then compares bytes. The rest covers the results: 0 for success, negative codes for the
 * functions' own failures, and DOS error codes passed through.
 */
#include "screen/screen_image.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/base/video_memory.h"
#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_errors.h"
#include "platform/host/heap.h"
#include "support/temp_tree.h"
#include "support/virtual_session.h"

namespace {

namespace fs = std::filesystem;

constexpr int PAGE_BYTES = 4096;

class ScreenImageTest : public VirtualScreenTest {
  protected:
    void SetUp() override {
        VirtualScreenTest::SetUp();
        std::string message;
        // Drive C and relative names both lead to the temporary tree, so content() finds what a
        // DOS name has written.
        ASSERT_EQ(dos_drives_configure(("C=" + root).c_str(), root, message), 0) << message;
    }
    void TearDown() override {
        // The mount has to go before the tree is removed. MNT_DETACH lets go of it even if a file
        // there is still in use.
        if (!mount_point.empty()) ::umount2(mount_point.c_str(), MNT_DETACH);
        std::string message;
        dos_drives_configure(nullptr, fs::current_path().string(), message);
        VirtualScreenTest::TearDown();
    }
    std::string content(const std::string& name) const { return tree.content(name); }
    void write_file(const std::string& name, const std::string& bytes) { tree.file(name, bytes); }
    // Every byte of a page different, attributes included.
    static void fill_page(int page, int seed) {
        for (int i = 0; i < PAGE_BYTES; ++i) {
            // As 7 is odd the pattern runs through all 256 byte values, and the seed shifts it, so
            // filling again with 99 after 3 changes every byte.
            video().memory[page * PAGE_BYTES + i] = static_cast<std::uint8_t>(i * 7 + seed);
        }
    }
    static std::string page_bytes(int page) {
        return std::string(reinterpret_cast<const char*>(video().memory.data()) + page * PAGE_BYTES,
                           PAGE_BYTES);
    }
    int open_handles() const {
        int count = 0;
        // The iterator's own handle is counted too, so the number is good only for comparing two
        // calls.
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
            ++count;
        return count;
    }

    // Must stay ahead of root, which is initialised from it; members are built in the order they
    // are declared.
    TempTree tree{"dw_image_"};
    const std::string root = tree.root();
    std::string mount_point;
};

TEST_F(ScreenImageTest, page_zero_round_trips_through_a_layout_2_file) {
    fill_page(0, 3);
    const std::string shown = page_bytes(0);
    ASSERT_EQ(save_screen_image("C:\\PAGE0.IMG", 2, 0), 0);
    EXPECT_TRUE(content("PAGE0.IMG") == shown) << "2000 cells and the 96 bytes after them";
    // Overwrites the page so that a load that does nothing cannot pass. The load below uses lower
    // case and still has to find the file.
    fill_page(0, 99);
    ASSERT_EQ(load_screen_image("c:\\page0.img", 2, 0), 0);
    EXPECT_TRUE(page_bytes(0) == shown);
    EXPECT_EQ(heap_blocks_in_use(), 0u) << "the block buffer is freed";
}

TEST_F(ScreenImageTest, layout_2_puts_each_page_at_its_own_offset) {
    fill_page(3, 11);
    fill_page(1, 50);
    const std::string third = page_bytes(3);
    ASSERT_EQ(save_screen_image("P3.IMG", 2, 3), 0);
    // The page argument decides where the image goes, not the page it was saved from.
    ASSERT_EQ(load_screen_image("P3.IMG", 2, 1), 0);
    EXPECT_TRUE(page_bytes(1) == third);
}

TEST_F(ScreenImageTest, bad_layouts_and_pages_are_refused_before_any_file_is_touched) {
    struct Case {
        int layout;
        int page;
    };
    // Layouts run from 0 to 4. Page 4 is the first refused for layout 2, page 8 for layout 1 and
    // page 9 for layout 4.
    const Case cases[] = {{-1, 0}, {5, 0}, {2, 4}, {2, -1}, {1, 8}, {4, 9}};
    for (const Case& c : cases) {
        EXPECT_EQ(save_screen_image("BAD.IMG", c.layout, c.page), -2)
            << "layout " << c.layout << " page " << c.page;
        EXPECT_EQ(load_screen_image("BAD.IMG", c.layout, c.page), -2)
            << "layout " << c.layout << " page " << c.page;
    }
    EXPECT_FALSE(fs::exists(root + "/BAD.IMG"));
    EXPECT_EQ(save_screen_image("ANY.IMG", 0, 42), 0) << "layout 0 ignores the page";
    EXPECT_EQ(content("ANY.IMG").size(), 4096u);
    EXPECT_EQ(save_screen_image("BIG.IMG", 3, -5), 0);
    EXPECT_EQ(content("BIG.IMG").size(), 16384u);
    EXPECT_EQ(save_screen_image("P1.IMG", 1, 7), 0);
    EXPECT_EQ(content("P1.IMG").size(), 2048u);
    EXPECT_EQ(save_screen_image("P4.IMG", 4, 8), 0) << "past the model: blanks are written";
    EXPECT_EQ(content("P4.IMG").size(), 7168u);
}

TEST_F(ScreenImageTest, a_short_file_shows_its_last_block_padded_and_gives_minus_3) {
    fill_page(0, 1);
    std::string bytes(1024 + 100, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i % 251 + 1);
    write_file("SHORT.IMG", bytes);
    const std::string before = page_bytes(0);
    EXPECT_EQ(load_screen_image("SHORT.IMG", 2, 0), -3);
    const std::string after = page_bytes(0);
    EXPECT_TRUE(after.substr(0, 1124) == bytes);
    // The file is shown in blocks of 1024 bytes through one buffer. The second read brings just
    // 100 bytes, so bytes 100 to 1023 of the first block remain behind them and are shown again at
    // 1124 to 2047.
    EXPECT_TRUE(after.substr(1124, 924) == bytes.substr(100, 924))
        << "the rest of the second block is the first block's tail";
    EXPECT_TRUE(after.substr(2048) == before.substr(2048)) << "later blocks are untouched";

    write_file("EMPTY.IMG", "");
    fill_page(0, 1);
    EXPECT_EQ(load_screen_image("EMPTY.IMG", 2, 0), -3);
    EXPECT_TRUE(page_bytes(0).substr(0, 1024) == std::string(1024, '\0'))
        << "an empty file leaves the zero-filled buffer on the screen";
}

TEST_F(ScreenImageTest, dos_errors_come_back_as_their_codes_and_close_the_file) {
    EXPECT_EQ(load_screen_image("MISSING.IMG", 2, 0), DOS_FILE_NOT_FOUND);
    EXPECT_EQ(save_screen_image("NODIR\\X.IMG", 2, 0), DOS_PATH_NOT_FOUND);
    EXPECT_EQ(load_screen_image("Q:\\X.IMG", 2, 0), DOS_INVALID_DRIVE);
    // The file must exist, so that the load below fails for want of memory and not because it
    // finds no file.
    ASSERT_EQ(save_screen_image("OK.IMG", 2, 0), 0);
    const int handles = open_handles();
    heap_fail_allocation(1);
    EXPECT_EQ(load_screen_image("OK.IMG", 2, 0), -1);
    heap_fail_allocation(1);
    EXPECT_EQ(save_screen_image("OK.IMG", 2, 0), -1);
    EXPECT_EQ(open_handles(), handles) << "no handle is left open on the way out";
}

TEST_F(ScreenImageTest, a_full_disk_gives_minus_3) {
    const std::string small = root + "/small";
    fs::create_directory(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    }
    // Set only once the mount has worked, so a skipped test leaves TearDown nothing to unmount.
    mount_point = small;
    // This image takes the whole 4 KB, which leaves no room for the second.
    ASSERT_EQ(save_screen_image("SMALL\\A.IMG", 2, 0), 0) << "one page fits";
    EXPECT_EQ(save_screen_image("SMALL\\B.IMG", 2, 0), -3);
}

}  // namespace
