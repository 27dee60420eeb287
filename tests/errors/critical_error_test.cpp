/*
 * Drives the critical-error box and the hook that leads to it on a virtual screen with scripted
 * keys. The fixture fills the page with known text and parks the cursor. Tests that answer the box
 * queue a key with type() before run(), then read back the outcome, the screen cells and, in one
 * case, a real log file. With no key queued, run() comes back while the box is still on the
 * screen, so its contents can be examined. The hook and the log fields of run_state are shared
 * with the code under test, so tests that set them also put them back.
 */
#include "errors/critical_error.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "platform/dos/critical_error_hook.h"
#include "platform/host/heap.h"
#include "records/operation_params.h"
#include "screen/cursor.h"
#include "screen/screen_control.h"
#include "screen/text_output.h"
#include "support/temp_tree.h"
#include "support/virtual_session.h"

namespace {

class CriticalErrorTest : public VirtualScreenTest {
  protected:
    void SetUp() override {
        VirtualScreenTest::SetUp();
        // With bright backgrounds on, the top attribute bit selects a light background instead of
        // blinking, which is why 0x80 below reads as dark grey.
        set_bright_backgrounds(1);
        paint_screen(0, 7, 1);
        for (int row = 0; row < 25; ++row)
            put_string_at(row, 0, 1, 7, "copying files to drive A:");
        // Row 7, column 9 is the position the retry test expects to find again after the box has
        // closed.
        set_cursor(7, 9);
    }
    // Copies the characters and attributes of the first page, two bytes per cell. Being a copy, it
    // stays as it was while video memory changes.
    std::vector<std::uint8_t> page0() const {
        return {video().memory.begin(), video().memory.begin() + PAGE_CELLS * 2};
    }
};

TEST_F(CriticalErrorTest, box_shows_drive_direction_and_error_text) {
    // No key is queued, so the box stops at its wait and keys_used_up becomes true. Without that
    // the checks below might look at a screen already restored.
    const RunOutcome outcome = run([] { critical_error_box(0, 1, CRITICAL_WRITE_PROTECTED); });
    ASSERT_TRUE(outcome.keys_used_up);
    const std::string lines[][2] = {
        {"16", "             DISK WRITE ERROR!"},
        {"18", " Error Drive a:  Please check drive."},
        {"20", " Error Type:  Write Protected Disk       "},
        {"22", " Press r to retry, press any key to EXIT"},
    };
    for (const auto& line : lines) {
        EXPECT_EQ(text_at(std::stoi(line[0]), 20, line[1]), line[1]) << dump();
    }
    // 0xDA is the single-line top left corner, one row above and one column left of the first text
    // line at row 16, column 20.
    EXPECT_EQ(character_at(15, 19), 0xDA);
    EXPECT_EQ(attribute_at(15, 19), 0x80) << "frame black on dark grey";
    EXPECT_EQ(attribute_at(16, 33), 0x0F) << "text white on black";
    EXPECT_EQ(attribute_at(17, 30), 0x03) << "fill cyan on black";
}

TEST_F(CriticalErrorTest, each_code_has_its_text) {
    struct Case {
        int code;
        const char* text;
    };
    // Codes without a text of their own, such as 13, 0x7F and -1, share the unspecified one. 0x102
    // has the low byte 2 and so shows the text of code 2.
    const Case cases[] = {
        {0, " Write Protected Disk"},  {1, "   Unknown Unit"},        {2, "   Drive Not Ready"},
        {3, "   Invalid Command"},     {4, "      Data Error"},       {5, "  Request Invalid"},
        {6, "     Seek Error"},        {7, "  Non MS-DOS Disk"},      {8, "  Sector Not Found"},
        {9, "  Unspecified Error"},    {10, "     Write Fault"},      {11, "     Read Fault"},
        {12, "   General Failure"},    {13, "  Unspecified Error"},   {-1, "  Unspecified Error"},
        {0x7F, "  Unspecified Error"}, {0x102, "   Drive Not Ready"},  // only the low byte counts
    };
    for (const Case& c : cases) {
        // Each case starts from a freshly painted screen, so text left by the previous box cannot
        // satisfy the checks.
        SetUp();
        // Drive 2 comes out as the letter c, and direction 0 as READ where 1 gave WRITE in the
        // test above.
        run([&] { critical_error_box(2, 0, c.code); });
        const std::string expected = std::string(" Error Type: ") + c.text + "       ";
        EXPECT_EQ(text_at(20, 20, expected), expected) << c.code;
        EXPECT_EQ(text_at(16, 20, "             DISK READ ERROR!"),
                  "             DISK READ ERROR!");
        EXPECT_EQ(text_at(18, 20, " Error Drive c:"), " Error Drive c:");
        TearDown();
    }
}

TEST_F(CriticalErrorTest, r_or_R_retries_with_the_screen_and_cursor_restored) {
    // Taken once, before the first box. The second pass compares with the same copy, so the first
    // retry must have left nothing behind.
    const auto before = page0();
    for (const char* key : {"r", "R"}) {
        type(key);
        const RunOutcome outcome = run([] { critical_error_box(0, 0, CRITICAL_DRIVE_NOT_READY); });
        // Neither flag set means the box took the key and returned to its caller, instead of
        // ending the program or waiting for more input.
        EXPECT_FALSE(outcome.ended) << key;
        EXPECT_FALSE(outcome.keys_used_up) << key;
        EXPECT_EQ(page0(), before) << key << dump();
        int row = 0, column = 0;
        get_cursor(row, column);
        EXPECT_EQ(row, 7);
        EXPECT_EQ(column, 9);
    }
}

TEST_F(CriticalErrorTest, any_other_key_ends_the_program_quietly) {
    for (const char* key : {"<Enter>", "x", "<Esc>", "<F1>"}) {
        SetUp();
        type(key);
        const RunOutcome outcome = run([] { critical_error_box(0, 0, CRITICAL_DRIVE_NOT_READY); });
        EXPECT_TRUE(outcome.ended) << key;
        EXPECT_EQ(outcome.status, 1) << key;
        TearDown();
    }
}

// The call in hand never finished: the log's last record is the file's path,
// and the note says the run did not end as a run ends. A log on the failing
// device cannot bring the box back while it is written.
TEST_F(CriticalErrorTest, a_run_ended_at_the_box_notes_the_abnormal_end_after_the_files_path) {
    struct Case {
        const char* key;
        bool ended;
        const char* log;
    };
    // On exit the held path is written first and the note follows on a new line. On retry the
    // record stays in memory, so the file still has only its first line.
    for (const Case& c : {Case{"x", true, "line\r\nC:\\A.TXT\r\nAbnormal Termination"},
                          Case{"r", false, "line\r\n"}}) {
        SetUp();
        const TempTree tree("dw_critical_");
        const int fd = ::open(tree.path("COPY_LOG.DWR").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "line\r\n", 6), 6);
        run_state.log_handle = fd;
        run_state.log_pending = "C:\\A.TXT";
        // The one recorded end equals the length of the held text, 8 for C:\A.TXT.
        run_state.log_counted_ends = {run_state.log_pending.size()};
        install_critical_error_handler();
        type(c.key);

        const RunOutcome outcome = run([] { critical_error_box(2, 0, CRITICAL_READ_FAULT); });

        EXPECT_EQ(outcome.ended, c.ended) << c.key;
        EXPECT_EQ(tree.content("COPY_LOG.DWR"), c.log) << c.key;
        EXPECT_EQ(run_state.log_handle == 0, c.ended) << c.key;
        EXPECT_EQ(critical_error_hook() == nullptr, c.ended) << c.key;
        // After a retry the log is still open and the test must close it. After an exit the handle
        // is already 0.
        if (run_state.log_handle != 0) ::close(run_state.log_handle);
        run_state.log_handle = 0;
        run_state.log_pending.clear();
        run_state.log_counted_ends.clear();
        restore_critical_error_handler();
        TearDown();
    }
}

TEST_F(CriticalErrorTest, no_memory_for_the_box_is_a_memory_termination) {
    // The box cannot get its memory, so the program goes to the termination window instead, which
    // waits for a key of its own.
    heap_fail_allocation(1);
    const RunOutcome outcome = run([] { critical_error_box(0, 0, 2); });
    EXPECT_TRUE(outcome.keys_used_up);
    EXPECT_EQ(row_text(21, 28, 49), "  Memory Termination  ") << dump();
}

TEST_F(CriticalErrorTest, the_hook_is_installed_and_restored_and_retry_repeats) {
    EXPECT_FALSE(raise_critical_error(0, 0, 2)) << "no handler: the call just fails";
    install_critical_error_handler();
    EXPECT_EQ(critical_error_hook(), &critical_error_box);
    type("r");
    // Starts as false, so it can become true only if the raise returns true to its caller.
    bool retry = false;
    run([&] { retry = raise_critical_error(0, 1, 0); });
    EXPECT_TRUE(retry);
    restore_critical_error_handler();
    EXPECT_EQ(critical_error_hook(), nullptr);
}

}  // namespace
