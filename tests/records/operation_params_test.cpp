/*
 * Checks how one run's choices are held, wiped and replayed through a set of global records.
 * `operation` and `run_state` describe the current run, `wizard` holds the navigation and replay
 * marks, and `last_choice` is the snapshot a replay starts from. The tests fill the records with
 * fill_copy, call save_last_choice, reset_run_state or restore_last_choice, and compare field by
 * field. Because the records are globals, what a test sees depends on the order of these calls.
 * The last test turns to the preview list and the heap texts it owns.
 */
#include "records/operation_params.h"

#include <gtest/gtest.h>

#include "engine/copy_engine.h"
#include "engine/run_controller.h"
#include "platform/host/heap.h"
#include "records/wizard_state.h"
#include "support/virtual_session.h"

namespace {

class OperationParamsTest : public VirtualScreenTest {
  protected:
    // A COPY as the wizard leaves it just before the run.
    static void fill_copy() {
        // The values differ from the cleared ones, for instance single_directory is 0 where a
        // reset gives 1, so a checked field that the reset misses fails its test. A new field
        // needs a value here and a check below, or its handling goes unnoticed.
        OperationParams& op = operation;
        op.kind = KIND_COPY;
        op.file_pattern = "*.TXT";
        op.want_system = op.want_hidden = op.want_read_only = op.want_directory = 1;
        op.attribute_mask = 0x17;
        op.single_directory = 0;
        op.preview = 1;
        op.delete_selected = 1;
        op.delete_accepted = 2;
        op.time_spec_requested = 1;
        op.time_spec_chosen = 1;
        op.time_spec_text = "+3";
        // The nine values are positional, so reordering the members of TimeFilter can change their
        // meaning without an error. Today is day 4000 and the first day 3997, three days earlier,
        // which agrees with the text "+3".
        op.time = TimeFilter{1, 4000, 1, 1, 1, 1, 1, 3997, 3999};
        op.source_drive_letter = 'C';
        op.target_drive_letter = 'D';
        // The same drive counted two ways: C is index 2 from zero and number 3 from one. The reset
        // clears the index but keeps the number.
        op.source_drive_index = 2;
        op.source_drive_number = 3;
        op.last_drive_number = 4;
        op.list_drive_letter = 'C';
        op.source_dir = "\\UTIL";
        op.source_dir_full = "C:\\UTIL";
        op.default_dir = "C:\\";
        op.source_home_dir = "C:\\HOME";
        op.target_home_dir = "D:\\";
        op.target_dir = "D:\\BACKUP";
        op.dir_input = "UTIL";
        op.use_default_dir = 1;
        op.target_dir_missing = -1;
        op.source_dir_missing = -1;
        op.log_path = "C:\\COPY_LOG.DWR";
        run_state.confirm_each = 1;
        run_state.log_handle = 7;
        run_state.match_count = 12;
        run_state.passes_per_file = 2;
        run_state.op_line = 5;
        run_state.log_errors = 1;
        run_state.user_break = 1;
        run_state.listing_mode = 4;
        run_state.in_pick_list = 1;
        run_state.current_path = "C:\\UTIL\\A.TXT";
        // More than an unsigned 32-bit number can hold (4,294,967,295), so the size needs a 64-bit
        // field.
        run_state.current_size = 5'000'000'000;
        run_state.current_allocated = 8192;
        run_state.copy_target_path = "D:\\BACKUP\\A.TXT";
        set_source_work_dir("\\UTIL");
        wizard.back_from_dir = 1;
        wizard.steps_back = 2;
        wizard.replay_mode = 1;
        wizard.replay_pass = 1;
        wizard.replay_copy = 2;
    }
};

TEST_F(OperationParamsTest, both_records_start_with_single_directory_1_and_nothing_else) {
    const OperationParams fresh;
    EXPECT_EQ(fresh.single_directory, 1);
    EXPECT_EQ(fresh.kind, KIND_NONE);
    EXPECT_TRUE(fresh.file_pattern.empty());
    EXPECT_EQ(fresh.time.first_day, 0);
    // last_choice is a global, so this holds only while no other test's save_last_choice is still
    // in it.
    EXPECT_EQ(last_choice.single_directory, 1);
    EXPECT_EQ(last_choice.kind, KIND_NONE) << "nothing to replay yet";
}

TEST_F(OperationParamsTest, reset_clears_the_run_and_keeps_what_survives_it) {
    fill_copy();
    // Saved before the reset so that the checks at the end can tell whether last_choice outlives
    // it.
    save_last_choice();
    set_insufficient_space(1);
    // The counter is compared with its own earlier value, so the test does not depend on where it
    // starts.
    const int runs_before = runs_completed;
    reset_run_state();
    EXPECT_EQ(insufficient_space(), 0);
    const OperationParams& op = operation;

    // Cleared.
    EXPECT_TRUE(op.source_dir_full.empty());
    EXPECT_TRUE(op.target_dir.empty());
    EXPECT_TRUE(op.source_dir.empty());
    EXPECT_TRUE(op.dir_input.empty());
    EXPECT_TRUE(op.default_dir.empty());
    EXPECT_TRUE(source_work_dir().empty());
    EXPECT_TRUE(op.time_spec_text.empty());
    // All four flags were 1, so one left standing makes the sum non-zero.
    EXPECT_EQ(op.want_system + op.want_hidden + op.want_read_only + op.want_directory, 0);
    EXPECT_EQ(op.attribute_mask, 0);
    EXPECT_EQ(op.preview, 0);
    EXPECT_EQ(op.time_spec_chosen, 0);
    EXPECT_EQ(op.time.time_filter_on, 0);
    EXPECT_EQ(op.time.today, 0);
    EXPECT_EQ(op.time.first_day, 0);
    EXPECT_EQ(op.time.second_day, 0);
    EXPECT_EQ(op.time.relative, 0);
    EXPECT_EQ(op.time.cumulative, 0);
    EXPECT_EQ(op.source_drive_letter, 0);
    EXPECT_EQ(op.target_drive_letter, 0);
    EXPECT_EQ(op.source_drive_index, 0);
    EXPECT_EQ(op.last_drive_number, 0);
    EXPECT_EQ(op.list_drive_letter, 0);
    EXPECT_EQ(op.delete_selected, 0);
    EXPECT_EQ(op.delete_accepted, 0);
    EXPECT_EQ(op.single_directory, 1);
    // What a replay found missing speaks of that replay only.
    EXPECT_EQ(op.target_dir_missing, 0);
    EXPECT_EQ(op.source_dir_missing, 0);
    EXPECT_EQ(op.use_default_dir, 0);
    EXPECT_EQ(run_state.confirm_each, 0);
    EXPECT_EQ(run_state.log_handle, 0);
    EXPECT_EQ(run_state.match_count, 0);
    EXPECT_EQ(run_state.log_errors, 0);
    EXPECT_EQ(run_state.user_break, 0);
    EXPECT_EQ(run_state.listing_mode, 0);
    EXPECT_TRUE(run_state.current_path.empty());
    EXPECT_EQ(run_state.current_size, 0);
    EXPECT_EQ(run_state.current_allocated, INT64_MAX) << "not known: the size stands";
    EXPECT_TRUE(run_state.copy_target_path.empty());
    EXPECT_EQ(wizard.back_from_dir, 0);
    EXPECT_EQ(wizard.steps_back, 0);
    EXPECT_EQ(wizard.replay_mode, 0);
    EXPECT_EQ(wizard.replay_pass, 0);
    EXPECT_EQ(wizard.replay_copy, 0);
    EXPECT_EQ(runs_completed, runs_before + 1);

    // Kept.
    EXPECT_EQ(op.kind, KIND_COPY);
    EXPECT_EQ(op.file_pattern, "*.TXT");
    EXPECT_EQ(op.source_drive_number, 3);
    EXPECT_EQ(op.source_home_dir, "C:\\HOME");
    EXPECT_EQ(op.target_home_dir, "D:\\");
    EXPECT_EQ(op.time_spec_requested, 1);
    EXPECT_EQ(op.time.after, 1) << "cleared by the time step, not by the reset";
    EXPECT_EQ(op.time.before, 1);
    EXPECT_EQ(op.time.range, 1);
    EXPECT_EQ(run_state.in_pick_list, 1);
    EXPECT_EQ(last_choice.kind, KIND_COPY);
    EXPECT_EQ(last_choice.target_dir, "D:\\BACKUP");
}

TEST_F(OperationParamsTest, last_choice_keeps_the_listed_fields_and_replays_them) {
    fill_copy();
    save_last_choice();
    // With the record blanked first, the values found below can only have come from last_choice.
    operation = OperationParams{};
    restore_last_choice();
    const OperationParams& op = operation;
    EXPECT_EQ(op.kind, KIND_COPY);
    EXPECT_EQ(op.file_pattern, "*.TXT");
    EXPECT_EQ(op.time_spec_text, "+3");
    EXPECT_EQ(op.time.today, 4000) << "the day numbers of when it was typed";
    EXPECT_EQ(op.time.first_day, 3997);
    EXPECT_EQ(op.attribute_mask, 0x17);
    EXPECT_EQ(op.single_directory, 0);
    EXPECT_EQ(op.source_dir_full, "C:\\UTIL");
    EXPECT_EQ(op.source_home_dir, "C:\\HOME");
    EXPECT_EQ(op.target_dir, "D:\\BACKUP");
    EXPECT_EQ(op.delete_selected, 0) << "only a DELETE keeps its delete flags";
    EXPECT_EQ(op.default_dir, "") << "not a saved field";
    EXPECT_EQ(op.log_path, "");
}

TEST_F(OperationParamsTest, a_saved_filter_stays_when_the_next_choice_has_none) {
    fill_copy();
    save_last_choice();
    // With no filter chosen the save leaves the stored one alone, so last_choice keeps first_day
    // 3997 although operation.time is now blank. The kind is still overwritten, and since it is
    // DELETE this time the delete flags are taken too, which gives delete_accepted 2.
    operation.time_spec_chosen = 0;
    operation.time = TimeFilter{};
    operation.kind = KIND_DELETE;
    save_last_choice();
    EXPECT_EQ(last_choice.kind, KIND_DELETE);
    EXPECT_EQ(last_choice.time.first_day, 3997);
    EXPECT_EQ(last_choice.delete_accepted, 2);
}

TEST_F(OperationParamsTest, file_lists_free_their_texts) {
    // Taken before the two allocations, so an equal count after the clear means that both blocks
    // were freed.
    const std::size_t blocks = heap_blocks_in_use();
    preview_list[1].text = static_cast<char*>(heap_alloc(76));
    preview_list[1].mark = 1;
    // The list has 251 entries, indexes 0 to 250, so a clear that stops early would leave this
    // text allocated.
    preview_list[249].text = static_cast<char*>(heap_alloc(76));
    file_list_clear(preview_list);
    EXPECT_EQ(heap_blocks_in_use(), blocks);
    EXPECT_EQ(preview_list[1].text, nullptr);
    EXPECT_EQ(preview_list[1].mark, 0);
    EXPECT_EQ(static_cast<int>(preview_list.size()), 251);
}

}  // namespace
