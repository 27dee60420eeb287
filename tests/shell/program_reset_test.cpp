#include "shell/program_reset.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/preview.h"
#include "menus/menu_bar.h"
#include "platform/heap.h"
#include "records/operation_params.h"
#include "support/virtual_session.h"

namespace {

class ProgramResetTest : public VirtualScreenTest {
  protected:
    // What a test finds at its start must be what a started program has,
    // whatever the test before it left.
    void expect_fresh_lists() {
        for (const FileList* list : {&preview_list, &dir_list_start_drive, &dir_list_other_drive}) {
            for (const FileListSlot& slot : *list) {
                EXPECT_EQ(slot.text, nullptr);
                EXPECT_EQ(slot.mark, 0);
            }
        }
        for (int slot = 0; slot < FILE_LIST_SLOTS; ++slot)
            EXPECT_FALSE(preview_entry(slot).directory);
        EXPECT_EQ(heap_blocks_in_use(), 0u);
        EXPECT_EQ(menu_bar_escape(), nullptr);
        EXPECT_EQ(heap_check(), 0);
    }
    // Leaves texts in every list, as a run stopped in the middle would.
    static void fill_lists() {
        for (FileList* list : {&preview_list, &dir_list_start_drive, &dir_list_other_drive}) {
            for (int slot = 1; slot <= 3; ++slot) {
                char* text = static_cast<char*>(heap_alloc(PREVIEW_TEXT_LIMIT + 1));
                ASSERT_NE(text, nullptr);
                std::strcpy(text, "C:\\LEFT\\OVER.TXT");
                (*list)[slot] = FileListSlot{text, 1};
            }
        }
        set_menu_bar_escape([] {});
    }
};

// The two run in either order: each finds what the other left reset.
TEST_F(ProgramResetTest, a_test_that_fills_the_lists_leaves_none_to_the_next) {
    expect_fresh_lists();
    fill_lists();
}

TEST_F(ProgramResetTest, the_next_test_finds_the_lists_empty_and_the_heap_sound) {
    expect_fresh_lists();
    fill_lists();
    reset_program_state();
    expect_fresh_lists();
}

}  // namespace
