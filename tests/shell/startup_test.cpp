#include "shell/startup.h"

#include <gtest/gtest.h>

#include "platform/video_memory.h"
#include "support/virtual_session.h"

namespace {

class StartupTest : public VirtualScreenTest {};

TEST_F(StartupTest, start_up_paints_black_on_light_grey_with_a_blue_border) {
    // Leftovers of whatever ran before in the terminal.
    video().memory[video_offset(0, 3, 3)] = 'X';
    video().memory[video_offset(0, 3, 3) + 1] = 0x4E;
    const RunOutcome outcome = run(run_diskwrangler);
    ASSERT_TRUE(outcome.keys_used_up);
    EXPECT_TRUE(video().bright_backgrounds);
    EXPECT_EQ(video().border, 1);
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        ASSERT_EQ(row_text(row), std::string(80, ' ')) << dump();
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            ASSERT_EQ(attribute_at(row, column), 0x70) << "row " << row << " column " << column;
        }
    }
    EXPECT_FALSE(cursor_visible(video()));
}

TEST_F(StartupTest, any_key_ends_with_status_1) {
    for (const char* key : {"x", "<Esc>", "<F1>", "<CtrlC>"}) {
        type(key);
        const RunOutcome outcome = run(run_diskwrangler);
        EXPECT_TRUE(outcome.ended) << key;
        EXPECT_EQ(outcome.status, 1) << key;
    }
}

}  // namespace
