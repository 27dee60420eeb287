/*
 * Owns the operation being set up or run, its run state, the text lists and the copy that LAST
 * CHOICE replays. save_last_choice and restore_last_choice pass the same field list through
 * copy_choice in opposite directions, so a field added there is both kept and replayed. The kind's
 * row decides which of the DELETE and COPY fields go along.
 */
#include "records/operation_params.h"

#include "platform/base/module_state.h"
#include "platform/host/heap.h"
#include "records/operation_kinds.h"

OperationParams operation;
RunState run_state;
OperationParams last_choice;
int runs_completed = 0;
FileList preview_list;
FileList dir_list_start_drive;
FileList dir_list_other_drive;

namespace {

// Compares with default-built records, so a new struct member is covered by itself. A new global
// needs adding here, in operation_params_reset and in the names given to ModuleRecords.
bool operation_params_fresh() {
    return operation == OperationParams{} && run_state == RunState{} &&
           last_choice == OperationParams{} && runs_completed == 0 && preview_list == FileList{} &&
           dir_list_start_drive == FileList{} && dir_list_other_drive == FileList{};
}
// Stands below the records because objects in one source file are initialised in the order of
// their definitions.
ModuleRecords records("records/operation_params",
                      "records operation last_choice run_state preview_list runs_completed "
                      "dir_list_start_drive dir_list_other_drive",
                      operation_params_reset, operation_params_fresh);

}  // namespace

// Overwrites the text pointers without freeing them; while the texts are still allocated,
// file_list_clear is the call that releases them.
void operation_params_reset() {
    operation = OperationParams{};
    run_state = RunState{};
    last_choice = OperationParams{};
    runs_completed = 0;
    preview_list = FileList{};
    dir_list_start_drive = FileList{};
    dir_list_other_drive = FileList{};
}

void file_list_clear(FileList& list) {
    for (FileListSlot& slot : list) {
        heap_free(slot.text);
        // Nulling the pointer together with the mark keeps a second clear from freeing the same
        // text twice.
        slot = FileListSlot{};
    }
}

namespace {

// The fields LAST CHOICE keeps, copied in either direction.
void copy_choice(const OperationParams& from, OperationParams& to) {
    to.kind = from.kind;
    to.time_spec_chosen = from.time_spec_chosen;
    to.time_spec_requested = from.time_spec_requested;
    // Without a specification in force the previous filter stays.
    if (from.time_spec_chosen) to.time = from.time;
    // Copied even when the filter above was not, so time_spec_chosen, and not this text, tells
    // whether time belongs to the choice.
    to.time_spec_text = from.time_spec_text;
    to.file_pattern = from.file_pattern;
    to.file_pattern_typed = from.file_pattern_typed;
    to.want_system = from.want_system;
    to.want_hidden = from.want_hidden;
    to.want_read_only = from.want_read_only;
    to.want_directory = from.want_directory;
    to.preview = from.preview;
    to.single_directory = from.single_directory;
    to.attribute_mask = from.attribute_mask;
    to.source_drive_index = from.source_drive_index;
    to.source_drive_number = from.source_drive_number;
    to.last_drive_number = from.last_drive_number;
    to.source_drive_letter = from.source_drive_letter;
    to.target_drive_letter = from.target_drive_letter;
    to.dir_input = from.dir_input;
    to.source_dir = from.source_dir;
    to.source_dir_full = from.source_dir_full;
    // The spelling only: a replay resolves it afresh, and no handle lives on.
    to.source_chosen.exact = from.source_chosen.exact;
    to.source_chosen.names = from.source_chosen.names;
    const OperationKindRow& kind = operation_kind_row(from.kind);
    // For a kind that does not keep them, the receiving record's delete marks stay as they were.
    if (kind.keeps_delete_choice) {
        to.delete_selected = from.delete_selected;
        to.delete_accepted = from.delete_accepted;
    }
    if (kind.has_target) {
        to.source_home_dir = from.source_home_dir;
        to.target_home_dir = from.target_home_dir;
        to.target_dir = from.target_dir;
        to.target_chosen.exact = from.target_chosen.exact;
        to.target_chosen.names = from.target_chosen.names;
    }
}

}  // namespace

const OperationKindRow& operation_kind_row() {
    return operation_kind_row(operation.kind);
}

// The result refers into params and lives no longer than it does. With exact "C:\old" and
// target_dir "C:\OLD" it gives "C:\old"; with exact empty it gives target_dir.
const std::string& copy_destination_text(const OperationParams& params) {
    if (params.target_dir_missing == -1) return params.default_dir;
    return params.target_chosen.exact.empty() ? params.target_dir : params.target_chosen.exact;
}

void save_last_choice() {
    copy_choice(operation, last_choice);
}

// Fields outside copy_choice, such as default_dir, log_path and the held directories, keep the
// current operation's values.
void restore_last_choice() {
    copy_choice(last_choice, operation);
}
