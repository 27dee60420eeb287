// A sparse file's copy is its data alone: each extent at its offset, the
// holes left holes and the length kept; the free-space test asks for room
// for the data only. A file whose blocks cover its size is copied as ever.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_fixture.h"
#include "platform/dos/dos_file.h"
#include "support/sparse_file.h"

namespace {

using namespace engine_test;

constexpr std::uint64_t KB = 1024, MB = 1024 * KB, GB = 1024 * MB;
// What a file system may take beside the data for its own records.
constexpr std::uint64_t RECORDS_SLACK = 64 * KB;

std::string random_bytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

std::uint64_t data_bytes(const std::vector<SparsePiece>& pieces) {
    std::uint64_t bytes = 0;
    for (const SparsePiece& piece : pieces)
        bytes += piece.bytes.size();
    return bytes;
}

class SparseCopyTest : public EngineTest {
  protected:
    // The reason the file could not be made sparse here, or "".
    std::string sparse(const std::string& relative, std::uint64_t length,
                       const std::vector<SparsePiece>& pieces) {
        if (!make_sparse_file(path(relative), length, pieces)) return "cannot make the file";
        if (allocated_of(path(relative)) >= length) return "this file system keeps no holes";
        return "";
    }
};

TEST_F(SparseCopyTest, a_sparse_file_is_copied_by_its_data_and_keeps_its_holes_and_length) {
    struct Case {
        const char* label;
        std::uint64_t length;
        std::vector<SparsePiece> pieces;
    };
    const Case cases[] = {
        {"data at the start and half way, a trailing hole",
         GB,
         {{0, random_bytes(4 * KB, 1)}, {512 * MB, random_bytes(4 * KB, 2)}}},
        {"a leading hole, data to the end", 64 * MB, {{64 * MB - 4 * KB, random_bytes(4 * KB, 3)}}},
        {"holes only", GB, {}},
        {"data off the blocks' bounds",
         3 * MB + 7,
         {{MB + 5, "abc"}, {2 * MB - 10, random_bytes(20, 4)}, {3 * MB, random_bytes(7, 5)}}},
    };
    for (const Case& c : cases) {
        fresh();
        if (const std::string refused = sparse("c/s.bin", c.length, c.pieces); !refused.empty()) {
            GTEST_SKIP() << refused;
        }
        stamp("c/s.bin", {2024, 2, 29, 23, 59, 58}, 123456789);
        set_up_copy();

        const RunOutcome outcome = walk();

        EXPECT_FALSE(outcome.ended || outcome.keys_used_up) << c.label;
        ASSERT_EQ(window_line(1), "copied to:") << c.label << window_lines();
        EXPECT_EQ(status_of(path("d/s.bin")).st_size, static_cast<off_t>(c.length)) << c.label;
        EXPECT_EQ(first_difference(path("c/s.bin"), path("d/s.bin")), -1) << c.label;
        EXPECT_LE(allocated_of(path("d/s.bin")), 2 * data_bytes(c.pieces) + RECORDS_SLACK)
            << c.label << ": the holes were written";
        EXPECT_EQ(modified("d/s.bin").tv_sec, modified("c/s.bin").tv_sec) << c.label;
        EXPECT_EQ(modified("d/s.bin").tv_nsec, 123456789) << c.label;
        EXPECT_EQ(names_in(path("d")), std::vector<std::string>{"s.bin"}) << c.label;
    }
}

// Onto a file system of 16 MB: a gigabyte file holding 8 KB fits, one
// holding more data than the room is refused as before; found by the walk,
// or taken from a preview's list long after it was found.
TEST_F(SparseCopyTest, a_sparse_file_larger_than_the_free_space_is_copied_when_its_data_fits) {
    struct Case {
        std::uint64_t data;
        bool previewed;
        const char* outcome;
        bool copied;
    };
    const Case cases[] = {
        {8 * KB, false, "copied to:", true},
        {24 * MB, false, "Insufficient Disk Space, File not copied!", false},
        {8 * KB, true, "copied to:", true},
        {24 * MB, true, "Insufficient Disk Space, File not copied!", false},
    };
    for (const Case& c : cases) {
        fresh();
        if (!mount_tmpfs("d", "16m")) GTEST_SKIP() << "cannot mount a small tmpfs here";
        const std::vector<SparsePiece> pieces = {
            {0, random_bytes(static_cast<std::size_t>(c.data / 2), 6)},
            {700 * MB, random_bytes(static_cast<std::size_t>(c.data / 2), 7)}};
        if (const std::string refused = sparse("c/s.bin", GB, pieces); !refused.empty()) {
            GTEST_SKIP() << refused;
        }
        ASSERT_LT(free_bytes(DRIVE_D), GB);
        set_up_copy();

        if (c.previewed) {
            found("C:\\", "s.bin");
            operation.preview = 1;
            set_file_step_text("C:\\s.bin 02-29-124 23:59 1073741824");
            open_operation_window();
            run([] {
                if (file_step() == 1) file_step();
            });
        } else {
            walk();
        }

        const std::string label = std::to_string(c.data) + (c.previewed ? " previewed" : " found");
        EXPECT_EQ(window_line(1), c.outcome) << label << window_lines();
        EXPECT_EQ(run_state.space_refusals, c.copied ? 0 : 1) << label;
        if (c.copied) {
            EXPECT_EQ(status_of(path("d/s.bin")).st_size, static_cast<off_t>(GB));
            EXPECT_EQ(first_difference(path("c/s.bin"), path("d/s.bin")), -1);
            EXPECT_LE(allocated_of(path("d/s.bin")), 2 * c.data + RECORDS_SLACK);
        } else {
            EXPECT_EQ(names_in(path("d")), std::vector<std::string>{}) << "nothing left";
        }
    }
}

// A source that shrinks while its data is copied is no whole copy.
TEST_F(SparseCopyTest, a_sparse_file_that_shrinks_during_its_copy_is_a_copy_error) {
    if (const std::string refused = sparse(
            "c/s.bin", GB, {{0, random_bytes(4 * KB, 8)}, {512 * MB, random_bytes(4 * KB, 9)}});
        !refused.empty()) {
        GTEST_SKIP() << refused;
    }
    file("d/s.bin", "the old copy");
    set_up_copy();
    bool shrunk = false;
    // Before the chunk of the second extent.
    SafePoints shrinking(keyboard, [&](int n) {
        if (n != 2) return;
        fs::resize_file(path("c/s.bin"), 100);
        shrunk = true;
    });
    set_backend(&shrinking);

    walk();
    set_backend(&keyboard);

    ASSERT_TRUE(shrunk);
    EXPECT_EQ(window_line(1), "Copy error!, file not copied to:") << window_lines();
    EXPECT_EQ(content("d/s.bin"), "the old copy");
    EXPECT_EQ(names_in(path("d")), std::vector<std::string>{"s.bin"});
}

struct ChunkCall {
    off_t source_offset;
    std::size_t bytes;
    long copied;
};
std::vector<ChunkCall> chunk_calls;

long recorded_chunk(int source_fd, int target_fd, std::size_t bytes) {
    const off_t at = ::lseek(source_fd, 0, SEEK_CUR);
    const long n =
        static_cast<long>(::copy_file_range(source_fd, nullptr, target_fd, nullptr, bytes, 0));
    const int err = errno;
    chunk_calls.push_back({at, bytes, n});
    errno = err;
    return n;
}

// The blocks a file's status shows, not its holes, decide: a file whose
// blocks cover its size (here: a hole, and blocks kept past the end) is
// copied whole by the chunk copy from its start, as every dense file is,
// with no look for its data first.
TEST_F(SparseCopyTest, a_file_whose_blocks_cover_its_size_goes_straight_to_the_chunk_copy) {
    const std::string source = path("c/d.bin");
    ASSERT_TRUE(make_sparse_file(source, 3 * MB, {{0, random_bytes(4 * KB, 10)}}));
    const int fd = ::open(source.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const bool kept = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(3 * MB),
                                  static_cast<off_t>(4 * MB)) == 0;
    ::close(fd);
    if (!kept) GTEST_SKIP() << "cannot keep blocks past a file's end here";
    ASSERT_GE(allocated_of(source), 3 * MB);
    chunk_calls.clear();
    set_copy_chunk_call(recorded_chunk);
    set_up_copy();

    walk();
    set_copy_chunk_call(nullptr);

    EXPECT_EQ(window_line(1), "copied to:") << window_lines();
    ASSERT_FALSE(chunk_calls.empty());
    EXPECT_EQ(chunk_calls.front().source_offset, 0);
    std::uint64_t copied = 0;
    for (const ChunkCall& call : chunk_calls)
        copied += call.copied > 0 ? static_cast<std::uint64_t>(call.copied) : 0;
    EXPECT_EQ(copied, 3 * MB) << "the hole was skipped: the data was looked for";
    EXPECT_EQ(chunk_calls.back().copied, 0) << "the copy ends at the chunk copy's end";
    EXPECT_EQ(content("d/d.bin"), content("c/d.bin"));
}

}  // namespace
