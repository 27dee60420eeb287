// A copy of one file of several gigabytes through the menus of the real
// program: its progress shows in the [ COPY ] window's footer, a resize
// during it is drawn at once, and ESC stops it part way, leaving the old
// destination as it was, no temporary, and a log that says the run ended.

#include <signal.h>
#include <unistd.h>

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
#include "support/pty_harness.h"

namespace {

namespace fs = std::filesystem;

// Large enough that its copy lasts well past the second after which its
// progress shows, even where the kernel copies at several GB a second. Its
// blocks are allocated, not written: it takes its room, and so does its copy.
constexpr std::uint64_t SOURCE_BYTES = 8ull << 30;
constexpr int FOOTER_ROW = RUN_WINDOW_FIRST_ROW + RUN_WINDOW_LINES;
constexpr const char* PROGRESS = "% of 8,192 MB";
constexpr const char* USER_TERMINATION = "  User Termination  ";
constexpr const char* TOO_SMALL = "80 x 25";
constexpr const char* COPY_TITLE = "[ COPY ]";

class LongCopy : public FileFlows {
  protected:
    void SetUp() override {
        FileFlows::SetUp();
        const std::string refusal = long_copy_source_refusal(c_drive / "big.bin", d_drive,
                                                             SOURCE_BYTES, clones_files(d_drive));
        if (!refusal.empty()) GTEST_SKIP() << refusal;
        ASSERT_NO_FATAL_FAILURE(file(d_drive / "big.bin", OLD));
        ASSERT_NO_FATAL_FAILURE(start(home));
        ASSERT_NO_FATAL_FAILURE(copy_to_summary({"n"}));
        ASSERT_NO_FATAL_FAILURE(answer("y", CONFIRM_EACH));
        session->send_key("n");
    }

    bool footer_shows(std::string_view text) const {
        return session->row_text_full(FOOTER_ROW).find(text) != std::string::npos;
    }

    // ESC, then the termination box, watching the temporary until then;
    // the last size it was seen at.
    std::intmax_t stop_with_esc() {
        session->send_key("Esc");
        std::intmax_t last_seen = -1;
        EXPECT_TRUE(session->wait_until([&] {
            if (const std::intmax_t now = temporary_bytes(d_drive); now >= 0) last_seen = now;
            return shows(USER_TERMINATION);
        })) << session->dump();
        return last_seen;
    }

    // A key ends the program; the log ends with the file in hand and the note.
    void expect_a_truthful_end() {
        EXPECT_EQ(temporary_bytes(d_drive), -1) << "a temporary is left";
        EXPECT_EQ(file_bytes(d_drive / "big.bin"), OLD);
        session->send_key("x");
        EXPECT_EQ(session->wait_exit(), ExitStatus::exited(STATUS_AFTER_EXIT)) << session->dump();
        EXPECT_EQ(session->restore_problems(), "") << session->dump();
        EXPECT_EQ(temporary_bytes(d_drive), -1);
        EXPECT_EQ(file_bytes(d_drive / "big.bin"), OLD);
        const std::string log = file_bytes(home / "COPY_LOG.DWR");
        const std::string end = "C:\\big.bin\r\nAbnormal Termination";
        ASSERT_GE(log.size(), end.size()) << log;
        EXPECT_EQ(log.substr(log.size() - end.size()), end) << log;
    }

    static constexpr const char* OLD = "the older copy, which must survive";
};

TEST_F(LongCopy, esc_part_way_stops_the_copy_and_leaves_the_old_destination) {
    // Pressed as soon as the copy is seen under way.
    ASSERT_TRUE(session->wait_until([&] { return temporary_bytes(d_drive) > (64 << 20); }))
        << session->dump();

    const std::intmax_t last_seen = stop_with_esc();

    EXPECT_GE(last_seen, 0) << "the copy was never seen";
    EXPECT_LT(last_seen, static_cast<std::intmax_t>(SOURCE_BYTES / 2))
        << "stopped only near the end";
    EXPECT_EQ(session->row_text_full(RUN_WINDOW_FIRST_ROW).find("copied to:"), std::string::npos);
    expect_a_truthful_end();
}

TEST_F(LongCopy, its_progress_shows_and_a_resize_or_a_resume_during_it_is_drawn_at_once) {
    ASSERT_TRUE(session->wait_until([&] { return footer_shows(PROGRESS); })) << session->dump();
    EXPECT_EQ(run_line(0), "C:\\big.bin");

    session->resize(20, 70);
    ASSERT_TRUE(session->wait_for_text(0, TOO_SMALL)) << session->dump();
    EXPECT_GE(temporary_bytes(d_drive), 0) << "the notice came only after the copy";
    session->resize(25, 80);
    ASSERT_TRUE(session->wait_until([&] { return footer_shows(PROGRESS); })) << session->dump();
    EXPECT_GE(temporary_bytes(d_drive), 0) << "the screen came back only after the copy";
    EXPECT_EQ(run_line(0), "C:\\big.bin");

    // Stopped, the terminal is given back; resumed, the copy's screen is
    // drawn again while the copy goes on.
    kill(session->pid(), SIGTSTP);
    ASSERT_TRUE(session->wait_until([&] { return !shows(COPY_TITLE); })) << session->dump();
    kill(session->pid(), SIGCONT);
    ASSERT_TRUE(session->wait_until([&] { return shows(COPY_TITLE) && footer_shows(PROGRESS); }))
        << session->dump();
    EXPECT_GE(temporary_bytes(d_drive), 0) << "the screen came back only after the copy";

    stop_with_esc();
    expect_a_truthful_end();
}

}  // namespace
