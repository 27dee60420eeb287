/*
 * Runs terminate_program in a virtual session and checks what it leaves on the screen, in the log
 * and in the guard area. The tested codes of zero and below open a window and wait for a key,
 * while the positive ones end at once without one. What else happens depends on state set before
 * the call: user_break, saved_screen, guard_copy, startup_border and the log fields of run_state.
 * As in the other tests of this kind, a run without a queued key stops with the window still
 * showing.
 */
#include "errors/termination.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/host/heap.h"
#include "records/operation_params.h"
#include "records/program_state.h"
#include "screen/screen_control.h"
#include "screen/text_output.h"
#include "support/temp_tree.h"
#include "support/virtual_session.h"

namespace {

class TerminationTest : public VirtualScreenTest {
  protected:
    void SetUp() override {
        VirtualScreenTest::SetUp();
        set_bright_backgrounds(1);
        paint_screen(0, 7, 1);
        // Filling all 80 columns shows exactly how far the blanking of row 24 reaches.
        put_string_at(24, 0, 1, 7, std::string(80, 'b').c_str());
        // Row 10 lies outside the window, so this text vanishes only if the whole screen is
        // cleared.
        put_string_at(10, 10, 15, 4, "under the window");
        // Differs from the border of 1 that the session has while running, so a test can tell
        // whether the start-up border was put back.
        startup_border = 3;
    }
    void TearDown() override {
        temp_tree.reset();
        VirtualScreenTest::TearDown();
    }
    std::string make_temp_dir() {
        // emplace destroys an earlier tree first, so a test may call this once per loop pass and
        // get a new directory each time.
        temp_tree.emplace("dw_term_");
        return temp_tree->root();
    }
    // Held by the fixture, not by a local, so the directory is still there when a test reads the
    // log after the run.
    std::optional<TempTree> temp_tree;
};

TEST_F(TerminationTest, each_code_shows_its_title_centred_with_the_footer) {
    struct Case {
        int code;
        int user_break;
        const char* title;
    };
    // user_break changes the title for code 0 only: code -2 keeps its own title with the flag set.
    const Case cases[] = {
        {-1, 0, " File Could Not Be Opened "}, {-2, 0, " File Could Not Be Created "},
        {-3, 0, " NULL POINTER ASSIGNMENT "},  {-4, 0, "  HEAP CORRUPTED  "},
        {0, 0, "  Memory Termination  "},      {-5, 0, "  Memory Termination  "},
        {0, 1, "  User Termination  "},        {-2, 1, " File Could Not Be Created "},
    };
    for (const Case& c : cases) {
        SetUp();
        run_state.user_break = c.user_break;
        const RunOutcome outcome = run([&] { terminate_program(c.code); });
        ASSERT_TRUE(outcome.keys_used_up) << "waits for a key: code " << c.code;
        const int length = static_cast<int>(std::strlen(c.title));
        // The window spans columns 24 to 54, 31 in all. An 18-character title gives (31 - 18) / 2
        // = 6 and starts at column 30; the odd space left over falls on the right.
        const int start = 24 + (31 - length) / 2;
        EXPECT_EQ(row_text(21, start, start + length - 1), c.title) << c.code << dump();
        EXPECT_EQ(row_text(22, 28, 50), " Press any key to EXIT ") << c.code << dump();
        // The double-line corners are on rows 21 and 22, so the window is only two rows high and
        // the title and footer sit in its frame.
        EXPECT_EQ(character_at(21, 24), 0xC9);
        EXPECT_EQ(character_at(22, 54), 0xBC);
        EXPECT_EQ(attribute_at(21, start), 0x1E);
        EXPECT_EQ(row_text(24, 0, 53), std::string(54, ' ')) << "row 24 blanked";
        EXPECT_EQ(attribute_at(24, 53), 0x77);
        // After a user break the saved screen replaces the whole page before the window is drawn,
        // so the b's are no longer there to check.
        if (!c.user_break) {
            EXPECT_EQ(character_at(24, 54), 'b') << "beyond column 53 row 24 is kept";
        }
        TearDown();
    }
}

TEST_F(TerminationTest, memory_termination_starts_at_column_28) {
    run([] { terminate_program(0); });
    // Fixed columns check the centring without the formula above: 24 + (31 - 22) / 2 = 28.
    EXPECT_EQ(row_text(21, 28, 49), "  Memory Termination  ");
    EXPECT_EQ(row_text(22, 28, 50), " Press any key to EXIT ");
}

TEST_F(TerminationTest, after_the_key_the_program_ends_with_status_1_restored) {
    type("x");
    const RunOutcome outcome = run([] { terminate_program(-2); });
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.status, 1);
    // Row 21 held the window's title until the key came, so blanks here show that the window is
    // gone too.
    EXPECT_EQ(row_text(21), std::string(80, ' ')) << "the screen is cleared";
    EXPECT_EQ(attribute_at(21, 0), 0x07);
    EXPECT_EQ(get_border(), 3) << "the start-up border is back";
    EXPECT_TRUE(cursor_visible(video()));
}

TEST_F(TerminationTest, quiet_codes_end_at_once) {
    for (int code : {1, 2, 100}) {
        // No key is queued, so a code that waited for one would not report ended.
        const RunOutcome outcome = run([&] { terminate_program(code); });
        EXPECT_TRUE(outcome.ended) << code;
        EXPECT_EQ(outcome.status, 1) << code;
        EXPECT_EQ(terminal.key_waits(), 0) << "no window, no key: code " << code;
    }
}

TEST_F(TerminationTest, user_break_puts_the_saved_screen_back_first) {
    // What the dialogs saved: a screen of X's.
    for (std::size_t i = 0; i < saved_screen.size(); i += 2) {
        saved_screen[i] = 'X';
        saved_screen[i + 1] = 0x1F;
    }
    run_state.user_break = 1;
    run([] { terminate_program(0); });
    // Row 5 shows the saved screen while row 21 still shows the title, so the restore must come
    // before the window is drawn, or it would wipe it out.
    EXPECT_EQ(row_text(5), std::string(80, 'X'));
    EXPECT_EQ(attribute_at(5, 5), 0x1F);
    EXPECT_EQ(row_text(21, 29, 48), "  User Termination  ");
}

TEST_F(TerminationTest, the_guard_copy_is_written_back_for_codes_minus_3_and_minus_4) {
    // Built with an explicit length, so a zero byte in the area does not cut the comparison short.
    const std::string original(reinterpret_cast<const char*>(guard_area_original()),
                               GUARD_AREA_BYTES);
    for (int code : {-3, -4}) {
        // Gives terminate_program a valid copy to write back. The stray byte is put in afterwards,
        // so the copy does not contain it.
        std::memcpy(guard_copy.data(), guard_area_original(), GUARD_AREA_BYTES);
        guard_area()[0] = '!';  // a stray write
        run([&] { terminate_program(code); });
        EXPECT_EQ(std::string(reinterpret_cast<char*>(guard_area()), GUARD_AREA_BYTES), original)
            << code;
    }
    // Not taken yet: nothing is written back.
    guard_copy.fill(0);
    guard_area()[0] = '!';
    run([] { terminate_program(-3); });
    EXPECT_EQ(guard_area()[0], '!');
    // The byte was not written back by the run, so the test repairs it for whatever uses the area
    // next.
    guard_area()[0] = guard_area_original()[0];
}

TEST_F(TerminationTest, an_open_log_gets_the_abnormal_end_note_and_is_closed) {
    const std::string path = make_temp_dir() + "/COPY_LOG.DWR";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "line\r\n", 6), 6);
    run_state.log_handle = fd;
    type("<Enter>");
    const RunOutcome outcome = run([] { terminate_program(0); });
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(run_state.log_handle, 0);
    // Closing a descriptor a second time fails, which proves that the file itself was closed and
    // not just the handle field zeroed.
    EXPECT_EQ(::close(fd), -1) << "the log was closed";
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    // The note brings its own line break in front. After a finished line that leaves an empty
    // line; after a held path, as in the next test, it ends the path's line.
    EXPECT_EQ(content.str(), "line\r\n\r\nAbnormal Termination");
}

// The record of the file in hand, still held when the end comes, is kept:
// before the note of an abnormal end, and before the close of a normal one.
TEST_F(TerminationTest, a_held_log_record_is_written_before_the_end) {
    struct Case {
        int code;
        const char* log;
    };
    // Code 0 writes the held path and then the note. Code 1 is a normal end, so the file stops
    // right after the path.
    for (const Case& c :
         {Case{0, "line\r\nC:\\A.TXT\r\nAbnormal Termination"}, Case{1, "line\r\nC:\\A.TXT"}}) {
        const std::string path = make_temp_dir() + "/COPY_LOG.DWR";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "line\r\n", 6), 6);
        run_state.log_handle = fd;
        run_state.log_pending = "C:\\A.TXT";
        run_state.log_counted_ends = {run_state.log_pending.size()};
        // Only code 0 needs the key, to leave its window; code 1 ends without waiting.
        type("<Enter>");
        EXPECT_TRUE(run([&] { terminate_program(c.code); }).ended) << c.code;
        EXPECT_EQ(run_state.log_handle, 0) << c.code;
        EXPECT_TRUE(run_state.log_pending.empty()) << c.code;
        std::ifstream file(path, std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        EXPECT_EQ(content.str(), c.log) << c.code;
    }
}

TEST_F(TerminationTest, no_memory_for_the_window_clears_and_ends_at_once) {
    heap_fail_allocation(1);
    const RunOutcome outcome = run([] { terminate_program(0); });
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.status, 1);
    // Without memory there is no window, so there is nothing to wait at.
    EXPECT_EQ(terminal.key_waits(), 0);
    EXPECT_EQ(row_text(10), std::string(80, ' '));
    EXPECT_EQ(get_border(), 1) << "nothing else is restored on this path";
}

}  // namespace
