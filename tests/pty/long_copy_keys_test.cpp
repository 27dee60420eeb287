// Keys typed during a long copy in the real program, with each file
// confirmed: the copy's look at the keyboard takes none of them, so they
// reach the files after it as they would after a quick copy.

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/copy_temporary.h"
#include "support/file_flows_fixture.h"
#include "support/long_copy_source.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Its blocks allocated, not written: a copy of some seconds, never at once.
constexpr std::uint64_t SOURCE_BYTES = 2ull << 30;
// To its end, on a machine busy with other tests.
constexpr PtyDuration COPY_TIMEOUT{120000};

class LongCopyKeys : public FileFlows {
  protected:
    void SetUp() override {
        FileFlows::SetUp();
        const std::string refusal = long_copy_source_refusal(c_drive / "big.bin", d_drive,
                                                             SOURCE_BYTES, clones_files(d_drive));
        if (!refusal.empty()) GTEST_SKIP() << refusal;
    }
};

// Each file's two passes read one waiting key each and drop it unless it is
// ESC; its question takes the next: "xxn" answers c1.txt N, "xxy" c2.txt Y.
TEST_F(LongCopyKeys, keys_typed_during_a_long_copy_answer_the_next_files_in_order) {
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "c1.txt", "one"));
    ASSERT_NO_FATAL_FAILURE(file(c_drive / "c2.txt", "two"));
    // An older copy: the new one is made under a temporary name, seen growing.
    ASSERT_NO_FATAL_FAILURE(file(d_drive / "big.bin", "old"));
    ASSERT_NO_FATAL_FAILURE(start(home));
    ASSERT_NO_FATAL_FAILURE(copy_to_summary({"n"}));
    ASSERT_NO_FATAL_FAILURE(answer("y", CONFIRM_EACH));
    ASSERT_NO_FATAL_FAILURE(answer("y", COPY_QUESTION));
    session->send_key("y");
    ASSERT_TRUE(session->wait_until([&] { return temporary_bytes(d_drive) > (64 << 20); }))
        << session->dump();
    session->send("xxnxxy");
    // Looked at by the copy (every 25 ms) while it still goes on.
    std::this_thread::sleep_for(100ms);
    const bool typed_during_the_copy = temporary_bytes(d_drive) >= 0;

    ASSERT_TRUE(session->wait_for_text(-1, PAGE_PAUSE, COPY_TIMEOUT)) << session->dump();
    EXPECT_EQ(fs::file_size(d_drive / "big.bin"), SOURCE_BYTES);
    EXPECT_FALSE(fs::exists(d_drive / "c1.txt")) << session->dump();
    EXPECT_EQ(file_bytes(d_drive / "c2.txt"), "two") << session->dump();
    EXPECT_TRUE(shows("FILE NOT COPIED")) << session->dump();
    session->send_key("x");
    ASSERT_NO_FATAL_FAILURE(leave_program());
    if (!typed_during_the_copy) GTEST_SKIP() << "the copy ended before the keys came";
}

}  // namespace
