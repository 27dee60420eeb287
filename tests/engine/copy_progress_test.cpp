// A long copy through a chunk call slowed by the test: each chunk moves a
// test clock on, so a file can take seconds without the test waiting for
// them. Once a file has taken a second the footer of the [ COPY ] window
// shows how far it is; ESC between chunks stops the copy and leaves nothing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/copy_progress.h"
#include "engine/engine_fixture.h"
#include "errors/termination.h"
#include "platform/dos/dos_copy.h"
#include "support/sparse_file.h"
#include "ui/key_input.h"

namespace {

using namespace engine_test;

constexpr std::size_t CHUNK_BYTES = 64 * 1024;
// Thirty-two whole chunks: at 100 ms each the copy takes 3,200 ms of test time, well past the
// second after which the footer speaks.
constexpr std::uintmax_t BIG_FILE = 32 * CHUNK_BYTES;  // 2 MB
// The window's top and left are cells of its frame, so the bottom frame line lies RUN_WINDOW_ROWS
// + 1 further down and the right edge RUN_WINDOW_COLUMNS + 1 further across.
constexpr int FOOTER_ROW = RUN_WINDOW_TOP + RUN_WINDOW_ROWS + 1;
constexpr int FRAME_LEFT = RUN_WINDOW_LEFT, FRAME_RIGHT = RUN_WINDOW_LEFT + RUN_WINDOW_COLUMNS + 1;

// Test time in milliseconds, moved on by the chunk call or by a test's own hook and never by the
// real clock. The tests compare differences, so its start value does not matter to them.
std::int64_t test_ms = 0;
std::int64_t ms_per_chunk = 0;
int chunks = 0;
// Called from inside a chunk call with the number of chunks so far, counted from 1. The lambdas
// put here hold references to a test's locals, so they must be gone once the test body has
// returned.
std::function<void(int)> at_chunk;

std::int64_t test_clock() {
    return test_ms;
}

// Null offsets make copy_file_range work at the descriptors' own positions and move them on. A
// larger request is cut to 64 KB, so the caller gets a short count and has to come back for the
// rest. Time moves before at_chunk runs, but the copy has not yet heard of this chunk: a footer
// read in the hook at chunk 14 can show thirteen chunks at most. A result of 0 or -1 moves
// nothing.
long slow_chunk(int source, int target, std::size_t bytes) {
    const long n = ::copy_file_range(source, nullptr, target, nullptr,
                                     bytes < CHUNK_BYTES ? bytes : CHUNK_BYTES, 0);
    if (n > 0) {
        test_ms += ms_per_chunk;
        ++chunks;
        if (at_chunk) at_chunk(chunks);
    }
    return n;
}

std::vector<std::string> temporaries(const std::string& directory) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        // Searching backwards from position 0 can match at the very start alone, so this asks
        // whether the name begins with the prefix.
        if (name.rfind(COPY_TEMPORARY_PREFIX, 0) == 0) found.push_back(name);
    }
    return found;
}

class CopyProgressTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        test_ms = 1'000'000;
        ms_per_chunk = 100;
        chunks = 0;
        at_chunk = nullptr;
        set_copy_progress_clock(test_clock);
        set_copy_chunk_call(slow_chunk);
    }
    // The chunk call and the clock are set outside the fixture object, so they are taken back
    // here, or the next test would run on them. The at_chunk lambda goes too, since the locals it
    // refers to no longer exist.
    void TearDown() override {
        set_copy_chunk_call(nullptr);
        set_copy_progress_clock(nullptr);
        at_chunk = nullptr;
        EngineTest::TearDown();
    }

    std::string footer() const { return row_text(FOOTER_ROW, FRAME_LEFT, FRAME_RIGHT); }
};

TEST(CopyProgressText, gives_the_share_done_and_the_size) {
    struct Case {
        std::uint64_t copied, size;
        const char* text;
    };
    constexpr std::uint64_t MB = 1024 * 1024;
    // The share is rounded down, so one byte short of 4,096 MB is still 99%, and 600 of 700 KB
    // (85.7) is 85%. The size is not: 1.5 MB reads 2 MB and 1,000 bytes read 1 KB. An empty file
    // counts as done, which also keeps a size of 0 out of the division. The sizes from 4,096 MB up
    // do not fit in 32 bits.
    const Case cases[] = {
        {0, 4096 * MB, " 0% of 4,096 MB "},
        {1844 * MB, 4096 * MB, " 45% of 4,096 MB "},
        {4096 * MB - 1, 4096 * MB, " 99% of 4,096 MB "},
        {4096 * MB, 4096 * MB, " 100% of 4,096 MB "},
        {1, 3 * MB / 2, " 0% of 2 MB "},
        {100, 1000, " 10% of 1 KB "},
        {600 * 1024, 700 * 1024, " 85% of 700 KB "},
        {0, 0, " 100% of 0 KB "},
        {5'000'000 * MB, 10'000'000 * MB, " 50% of 10,000,000 MB "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(copy_progress_text(c.copied, c.size), c.text) << c.copied << " of " << c.size;
}

TEST_F(CopyProgressTest, a_long_copy_shows_its_rising_share_in_the_footer_until_it_ends) {
    file_of_size("c/big.dat", BIG_FILE);
    set_up_copy();
    std::string before;
    std::vector<std::string> seen;
    std::vector<std::int64_t> seen_at;
    at_chunk = [&](int chunk) {
        const std::string now = footer();
        if (chunk == 1) before = now;
        // Changes alone are recorded: the first against the empty frame line taken at chunk 1,
        // later ones against the last text seen. The time noted is that of the chunk after the
        // drawing, a shift that is the same for all entries and so leaves the gaps between them
        // true.
        if (seen.empty() ? now != before : now != seen.back()) {
            seen.push_back(now);
            seen_at.push_back(test_ms);
        }
    };
    const std::int64_t start = test_ms;

    const RunOutcome outcome = walk();

    EXPECT_FALSE(outcome.ended || outcome.keys_used_up);
    EXPECT_EQ(content("d/big.dat"), content("c/big.dat"));
    ASSERT_GE(seen.size(), 3u) << "32 chunks of 100 ms: shown from the second, four times a second";
    EXPECT_GE(seen_at.front() - start, PROGRESS_AFTER_MS) << seen.front();
    for (std::size_t at = 1; at < seen.size(); ++at)
        EXPECT_GE(seen_at[at] - seen_at[at - 1], PROGRESS_EVERY_MS) << seen[at];
    // Starting from -1 lets a first share of 0% count as a rise.
    int last_percent = -1;
    for (const std::string& text : seen) {
        const std::size_t percent_at = text.find('%');
        ASSERT_NE(percent_at, std::string::npos) << text;
        EXPECT_NE(text.find("% of 2 MB "), std::string::npos) << text;
        // Walks back from the percent sign over the digits: in " 31% of 2 MB ", the share after 10
        // of 32 chunks, it passes the 1 and the 3 and stops at the blank, leaving "31" for stoi.
        std::size_t digits = percent_at;
        while (digits > 0 && text[digits - 1] >= '0' && text[digits - 1] <= '9')
            --digits;
        const int percent = std::stoi(text.substr(digits, percent_at - digits));
        EXPECT_GT(percent, last_percent) << text;
        last_percent = percent;
    }
    EXPECT_EQ(footer(), before) << "the footer is the empty frame line again after the file";
    EXPECT_EQ(window_line(0), "C:\\big.dat");
    EXPECT_EQ(window_line(1), "copied to:");
}

// A sparse file's share is how far its copy has reached, holes and all:
// sixteen extents of 64 KB spread over a gigabyte show a share rising to
// near all, where its bytes alone would stay at nothing. ESC stops it as any
// other copy.
TEST_F(CopyProgressTest, a_sparse_copy_shows_how_far_it_has_reached_and_esc_stops_it) {
    // One extent every 64 MB, at 0, 64 and so on up to 960 MB, each as long as one chunk.
    constexpr std::uint64_t GB = 1 << 30, SPACING = GB / 16;
    std::vector<SparsePiece> pieces;
    for (std::uint64_t at = 0; at < GB; at += SPACING)
        pieces.push_back({at, std::string(CHUNK_BYTES, 's')});
    struct Case {
        bool esc;
    };
    for (const Case c : {Case{false}, Case{true}}) {
        fresh();
        ASSERT_TRUE(make_sparse_file(path("c/holes.dat"), GB, pieces));
        // Where the file system fills the holes in, the file is one run of data, 16,384 chunks
        // long, and neither the chunk count nor the shares expected below could hold.
        if (allocated_of(path("c/holes.dat")) >= GB) GTEST_SKIP() << "no holes kept here";
        set_up_copy();
        int last_percent = -1;
        at_chunk = [&](int chunk) {
            const std::string now = footer();
            // Until the footer shows a share last_percent stays -1, so a share that is never shown
            // fails the check after the walk.
            if (const std::size_t percent_at = now.find("% of 1,024 MB");
                percent_at != std::string::npos) {
                std::size_t digits = percent_at;
                while (digits > 0 && now[digits - 1] >= '0' && now[digits - 1] <= '9')
                    --digits;
                last_percent = std::stoi(now.substr(digits, percent_at - digits));
            }
            // Typed at chunk 14 of 16, late enough for a high share to have been seen and early
            // enough for the copy to be stopped before its end.
            if (c.esc && chunk == 14) type_ahead("<Esc>");
        };

        const RunOutcome outcome = walk();

        // The thirteenth extent starts at 12 * 64 MB = 768 MB, which is 75% of the gigabyte.
        // Counted by bytes, thirteen chunks are 832 KB, less than 0.1%, and would show as 0%.
        EXPECT_GE(last_percent, 75) << "the share of the bytes, not of the offset reached";
        if (c.esc) {
            ASSERT_TRUE(outcome.keys_used_up) << "the termination box waits for its key";
            EXPECT_EQ(run_state.user_break, 1);
            EXPECT_FALSE(exists("d/holes.dat"));
            EXPECT_TRUE(temporaries(path("d")).empty());
        } else {
            EXPECT_FALSE(outcome.ended || outcome.keys_used_up);
            EXPECT_EQ(window_line(1), "copied to:") << window_lines();
            EXPECT_EQ(chunks, 16) << "one chunk an extent, no hole read";
            EXPECT_EQ(first_difference(path("c/holes.dat"), path("d/holes.dat")), -1);
        }
    }
}

TEST_F(CopyProgressTest, a_file_copied_within_a_second_leaves_the_screen_as_without_it) {
    file_of_size("c/big.dat", BIG_FILE);
    file("c/small.txt", "small");
    set_up_copy();
    // Test time stands still here, so this screen is the one a copy leaves when no progress is
    // ever due.
    ms_per_chunk = 0;
    walk();
    const std::string quick = dump();

    fresh();
    file_of_size("c/big.dat", BIG_FILE);
    file("c/small.txt", "small");
    set_up_copy();
    // With a threshold of 1,000 ms this is 999 / 32 = 31 ms, or 992 ms for the big file. If
    // small.txt takes a chunk as well, the two together come to 1,023 ms, so the time has to be
    // counted afresh for each file.
    ms_per_chunk = (PROGRESS_AFTER_MS - 1) / 32;  // just under a second for the big one
    std::vector<std::string> footers;
    at_chunk = [&](int) { footers.push_back(footer()); };
    walk();

    EXPECT_EQ(dump(), quick);
    // Without a recorded footer the loop below would check nothing and pass.
    ASSERT_FALSE(footers.empty());
    for (const std::string& seen : footers)
        EXPECT_EQ(seen, footers.front()) << "nothing shown within the second";
}

TEST_F(CopyProgressTest, esc_within_the_file_stops_it_and_leaves_the_old_destination) {
    file_of_size("c/big.dat", BIG_FILE);
    file("d/big.dat", "old destination");
    set_up_copy();
    open_log("COPY_LOG.DWR");
    at_chunk = [&](int chunk) {
        if (chunk == 5) type_ahead("<Esc>");
    };
    std::vector<std::string> left_at_box;
    int chunks_at_box = 0;
    // Runs when the program waits for a key, so it notes the directory and the chunk count while
    // the box is up, not after the run has been wound up.
    keyboard.on_wait = [&](int) {
        left_at_box = temporaries(path("d"));
        chunks_at_box = chunks;
    };

    const RunOutcome outcome = walk();

    ASSERT_TRUE(outcome.keys_used_up) << "the termination box waits for its key";
    EXPECT_EQ(run_state.user_break, 1);
    EXPECT_EQ(text_at(21, 29, "  User Termination  "), "  User Termination  ") << dump();
    // The text after << is evaluated on failure alone, so front() is not called on an empty list.
    EXPECT_TRUE(left_at_box.empty())
        << "the temporary is gone before the box: " << left_at_box.front();
    // Heard at the first look after it: at most a key check's chunks later.
    EXPECT_LE(chunks_at_box, 5 + static_cast<int>(KEY_CHECK_MS / ms_per_chunk) + 1);
    EXPECT_EQ(content("d/big.dat"), "old destination");
    EXPECT_TRUE(temporaries(path("d")).empty());
    const std::string log = content("c/COPY_LOG.DWR");
    const std::string note = TERMINATION_LOG_NOTE;
    // Has to stop the test here: with a log shorter than the note, the unsigned subtraction below
    // would wrap round and substr would throw.
    ASSERT_GE(log.size(), note.size());
    EXPECT_EQ(log.substr(log.size() - note.size()), note) << log;
    EXPECT_NE(log.find("C:\\big.dat"), std::string::npos) << log;
}

// A file for a new name has no name until it is whole: ESC leaves no file.
TEST_F(CopyProgressTest, esc_within_a_file_for_a_new_name_leaves_nothing_under_it) {
    file_of_size("c/big.dat", BIG_FILE);
    set_up_copy();
    at_chunk = [&](int chunk) {
        if (chunk == 5) type_ahead("<Esc>");
    };
    std::vector<std::string> at_box;
    // Lists all names in d/, not just temporaries, so a half-filled big.dat would be caught as
    // well.
    keyboard.on_wait = [&](int) {
        for (const auto& entry : std::filesystem::directory_iterator(path("d")))
            at_box.push_back(entry.path().filename().string());
    };

    const RunOutcome outcome = walk();

    ASSERT_TRUE(outcome.keys_used_up);
    EXPECT_EQ(run_state.user_break, 1);
    EXPECT_TRUE(at_box.empty()) << at_box.front();
    EXPECT_FALSE(exists("d/big.dat"));
}

// Fails as the kernel's call does between file systems it cannot copy across. It neither moves
// test time nor counts chunks, so a test that uses it has to move the clock by other means.
long kernel_cannot_copy(int, int, std::size_t) {
    errno = EXDEV;
    return -1;
}

// Where the kernel cannot copy, the read and write loop is watched the same.
TEST_F(CopyProgressTest, esc_stops_the_read_and_write_loop_too) {
    set_copy_chunk_call(kernel_cannot_copy);
    file_of_size("c/big.dat", BIG_FILE);
    file("d/big.dat", "old destination");
    set_up_copy();
    int loops = 0;
    // Stands in front of the keyboard and takes over the clock: 10 ms go by at each call, and ESC
    // comes at the fortieth. The whole 2 MB would need 256 passes of 8192 bytes, so the bound of
    // 60 below tells a stop from a copy that ran to its end.
    SafePoints slow(keyboard, [&](int n) {
        loops = n;
        test_ms += 10;
        if (n == 40) type_ahead("<Esc>");
    });
    set_backend(&slow);
    std::vector<std::string> left_at_box;
    keyboard.on_wait = [&](int) { left_at_box = temporaries(path("d")); };

    const RunOutcome outcome = walk();
    // Put back before the first ASSERT, which may leave the function: slow is a local and must not
    // stay the backend after it.
    set_backend(&keyboard);

    ASSERT_TRUE(outcome.keys_used_up);
    EXPECT_EQ(run_state.user_break, 1);
    EXPECT_TRUE(left_at_box.empty()) << left_at_box.front();
    EXPECT_LT(loops, 60) << "the 8192-byte loop went on after ESC";
    EXPECT_EQ(content("d/big.dat"), "old destination");
}

TEST_F(CopyProgressTest, other_keys_during_the_copy_stay_in_order_and_the_copy_goes_on) {
    file_of_size("c/big.dat", BIG_FILE);
    set_up_copy();
    // From chunk 3 to the end nearly three seconds of test time pass, so the copy looks at the
    // keyboard while these keys wait and has to leave them there.
    at_chunk = [&](int chunk) {
        if (chunk == 3) type_ahead("x");
        if (chunk == 20) type_ahead("<F1>");
    };

    const RunOutcome outcome = walk();

    EXPECT_FALSE(outcome.ended || outcome.keys_used_up);
    EXPECT_EQ(content("d/big.dat"), content("c/big.dat"));
    ASSERT_EQ(keyboard.left(), 2u) << "no key but ESC is taken by the copy";
    EXPECT_EQ(read_key(), 'x');
    EXPECT_EQ(read_key(), KEY_F1);
}

// Keys typed during a long copy reach the steps after it as they do after a
// quick copy, whose keyboard is never looked at: each pass of the next file
// reads one waiting key and drops it unless it is ESC, its question takes
// the next.
TEST_F(CopyProgressTest, keys_typed_during_a_long_copy_reach_the_next_files_as_after_a_quick_one) {
    struct Case {
        const char* typed;   // during a.dat's copy, which Y started
        const char* copied;  // a.dat to d.dat: '+' copied, '-' omitted
        bool all_answered;
    };
    // In the later rows two keys are dropped before a question and the third answers it.
    // "xxnxxyxxy" gives n to b.dat, y to c.dat and y to d.dat: "+-++", all answered. "xxnxxn"
    // refuses b.dat and c.dat and leaves d.dat's question without a key: "+---".
    const Case cases[] = {
        {"nny", "++--", false},  // b's passes drop n, n; y answers b; c waits
        {"xxnxxyxxy", "+-++", true},
        {"xxyxxnxxn", "++--", true},
        {"xxnxxn", "+---", false},
    };
    const char* const names[] = {"a.dat", "b.dat", "c.dat", "d.dat"};
    for (const Case& c : cases) {
        // At 0 ms no time passes and the copy never comes to look for a key; at 100 ms it does so
        // repeatedly. The same keys must give the same files both ways.
        for (const std::int64_t ms : {std::int64_t{0}, std::int64_t{100}}) {
            fresh();
            test_ms = 1'000'000;
            ms_per_chunk = ms;
            chunks = 0;
            file_of_size("c/a.dat", BIG_FILE);
            for (int n = 1; n < 4; ++n)
                file(std::string("c/") + names[n], names[n]);
            set_up_copy(1);
            answer("y");
            at_chunk = [&](int chunk) {
                if (chunk == 3) type_ahead(c.typed);
            };

            const RunOutcome outcome = walk();
            at_chunk = nullptr;

            const std::string label =
                std::string(c.typed) + (ms == 0 ? ", quick copies" : ", a long copy");
            EXPECT_FALSE(outcome.ended) << label << dump();
            EXPECT_EQ(outcome.keys_used_up, !c.all_answered) << label << dump();
            EXPECT_EQ(keyboard.left(), 0u) << label;
            std::string copied;
            for (const char* name : names)
                copied += exists(std::string("d/") + name) ? '+' : '-';
            EXPECT_EQ(copied, c.copied) << label << dump();
        }
    }
}

TEST_F(CopyProgressTest, an_esc_typed_after_other_keys_still_stops_the_copy) {
    file_of_size("c/a.dat", BIG_FILE);
    file("c/b.dat", "b");
    set_up_copy(1);
    answer("y");
    at_chunk = [&](int chunk) {
        if (chunk == 3) type_ahead("n");
        if (chunk == 5) type_ahead("<Esc>");
    };
    int chunks_at_box = 0;
    // The first wait is the question about a.dat, which the y answers; a later one is the box.
    keyboard.on_wait = [&](int wait) {
        if (wait > 1) chunks_at_box = chunks;
    };

    const RunOutcome outcome = walk();

    EXPECT_EQ(run_state.user_break, 1) << dump();
    ASSERT_TRUE(outcome.keys_used_up) << "the n before the ESC does not answer the box" << dump();
    EXPECT_EQ(text_at(21, 29, "  User Termination  "), "  User Termination  ") << dump();
    // If the box never came the count would still be 0 and would pass the upper bound below.
    EXPECT_GT(chunks_at_box, 0);
    EXPECT_LE(chunks_at_box, 5 + static_cast<int>(KEY_CHECK_MS / ms_per_chunk) + 1);
    EXPECT_FALSE(exists("d/a.dat"));
    EXPECT_FALSE(exists("d/b.dat"));
    EXPECT_TRUE(temporaries(path("d")).empty());
}

}  // namespace
