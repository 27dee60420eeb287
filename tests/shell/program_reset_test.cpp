#include "shell/program_reset.h"

#include <gtest/gtest.h>

#include <cstring>

#include <optional>
#include <string>
#include <vector>

#include "engine/preview.h"
#include "menus/menu_bar.h"
#include "platform/base/module_state.h"
#include "platform/base/video_memory.h"
#include "platform/base/workers.h"
#include "platform/dos/dos_drive.h"
#include "platform/host/heap.h"
#include "records/operation_params.h"
#include "shell/startup.h"
#include "support/temp_tree.h"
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

// A worker left running could write into a state being reset under it.
TEST_F(ProgramResetTest, the_reset_stops_every_worker_before_any_state_is_reset) {
    bool stopped_with_lists_filled = false;
    fill_lists();
    const WorkerStop workers([&] { stopped_with_lists_filled = preview_list[1].text != nullptr; });
    reset_program_state();
    EXPECT_TRUE(stopped_with_lists_filled);
    expect_fresh_lists();
}

// Keys, from the menu bar: "f" FILE SERVICES, then "s" SEARCH, "c" COPY or
// "d" DELETE (and "y" at its warning), "t" the time specification, "n" no
// attribute, "p" preview, F1 to accept; "c" / "d" and F1 a drive; ENTER the
// directory and "*.*"; F1 in a directory field its listing; "e" EQUIPMENT.
// Each run stops where its keys run out, in the middle of a screen, with
// whatever that screen and the ones before it hold.
constexpr const char* STOPPED_RUNS[] = {
    "fcn<F1>c<F1><Enter><Enter>d<F1><Enter>yyy",  // a COPY asking about its first file
    "fst<F1>",                                    // the time specification
    "fsn<F1>c<F1><Enter><Enter>y",                // a SEARCH's page pause
    "fcn<F1>c<F1><Enter><Enter>d<F1><F1>",        // the listing of the COPY's D:
    "fcnp<F1>c<F1><Enter><Enter>d<F1><Enter>y",   // the preview list
    "fdynp<F1>c<F1><Enter><Enter>",               // the DELETE summary
    "et",                                         // TIME (SET)
};

class ModuleStateTest : public VirtualScreenTest {
  protected:
    void TearDown() override {
        tree.reset();
        VirtualScreenTest::TearDown();
    }

    static std::vector<std::string> stale_states() {
        std::vector<std::string> stale;
        for (const ModuleStateEntry* entry : module_states()) {
            if (!entry->fresh()) stale.emplace_back(entry->module());
        }
        return stale;
    }

    // The program run through the screens above on drives C: and D:, without
    // a reset between the runs, then every state the runs left fresh marked
    // stale: no module's state is as at start.
    void fill_every_module_state() {
        tree.emplace("dw_reset_");
        for (int n = 1; n <= 15; ++n)
            tree->file("c/f" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".txt");
        tree->directory("c/sub");
        tree->directory("d/old");
        const std::string root = tree->root();
        const std::string drives = "C=" + root + "/c;D=" + root + "/d";
        std::string message;
        ASSERT_EQ(dos_drives_configure(drives.c_str(), root + "/c", message), 0) << message;
        for (const char* script : STOPPED_RUNS) {
            terminal = VirtualBackend{};
            video_reset();
            type(script);
            const RunOutcome outcome = run(run_diskwrangler);
            ASSERT_TRUE(outcome.keys_used_up) << script << ": stopped in a screen" << dump();
        }
        left_by_the_runs = stale_states().size();
        for (ModuleStateEntry* entry : module_states()) {
            if (entry->fresh() && !entry->mark_stale()) {
                ADD_FAILURE() << entry->module() << ": the runs left it as at start";
            }
        }
        EXPECT_EQ(stale_states().size(), module_states().size());
    }

    std::optional<TempTree> tree;
    std::size_t left_by_the_runs = 0;
};

// Each finds every module's state as at start, whatever the other left; the
// states are those the modules registered, not a list kept here.
TEST_F(ModuleStateTest, a_test_that_fills_every_module_state_leaves_none_to_the_next) {
    EXPECT_EQ(stale_states(), std::vector<std::string>{});
    fill_every_module_state();
    EXPECT_GT(left_by_the_runs, module_states().size() / 2) << "the runs reach most modules";
}

TEST_F(ModuleStateTest, the_program_reset_sets_every_module_state_as_at_start) {
    EXPECT_EQ(stale_states(), std::vector<std::string>{});
    fill_every_module_state();
    reset_program_state();
    EXPECT_EQ(stale_states(), std::vector<std::string>{});
}

}  // namespace
