/*
 * Holds the constant table with one row of texts, colours and switches for each kind of operation,
 * and the two lookups that scan it. operation_kind_row turns a kind character into its row and
 * falls back to the first row, so a caller gets a usable reference and has no null to test.
 * is_operation_kind runs the same scan but reports a miss. Code that must tell an unset kind from
 * a SEARCH has to ask is_operation_kind, because the row returned is the same for both.
 */
#include "records/operation_kinds.h"

namespace {

// The DELETE's texts, which a SEARCH would show too.
constexpr const char* DELETE_CONFIRM_EACH = " Files to be Deleted.";
constexpr const char* DELETE_CONFIRM_FILE = " DELETE THE ABOVE FILE? ";
constexpr const char* DELETE_PREVIEW =
    " Choose Files to DELETE! Enter to Select, F1 to accept choice ";

}  // namespace

// The SEARCH row has to stay first, since operation_kind_row returns index 0 for an unknown kind.
// The initialisers must follow the member order of OperationKindRow, and a number left out becomes
// 0, which as a heading colour is black and not IN_WINDOW_COLOURS. The size 3 is repeated in the
// header's extern declaration, so a new kind changes both.
const OperationKindRow OPERATION_KIND_ROWS[3] = {
    {
        .kind = KIND_SEARCH,
        .has_target = false,
        .passes_per_file = 0,
        .log_name = nullptr,
        .drive_title = " PERFORM SEARCH ON ",
        .target_drive_title = nullptr,
        .directory_heading = "SEARCH operation to be performed on Directory?",
        .target_directory_heading = nullptr,
        .directory_heading_fg = IN_WINDOW_COLOURS,
        .summary_heading = "OPERATION: SEARCH",
        .summary_heading_fg = IN_WINDOW_COLOURS,
        // Never asked: a SEARCH acts on no file. Drawn as for any kind but
        // the COPY, as they always were.
        .confirm_each_text = DELETE_CONFIRM_EACH,
        .confirm_file_title = DELETE_CONFIRM_FILE,
        .run_window = {nullptr, 0, 0, 0, 0},
        .preview_title = DELETE_PREVIEW,
        .preview_fg = 15,
        .options_list = OptionsList::search,
        .options_clear_preview = true,
        .options_name_log = false,
        .options_warn_first = false,
        .keeps_delete_choice = false,
    },
    {
        .kind = KIND_COPY,
        .has_target = true,
        .passes_per_file = 2,
        .log_name = COPY_LOG_NAME,
        .drive_title = " COPY FROM ",
        .target_drive_title = " COPY TO ",
        .directory_heading = "COPY FROM Directory?",
        .target_directory_heading = "COPY TO Directory?",
        .directory_heading_fg = 4,
        .summary_heading = "OPERATION: COPY",
        .summary_heading_fg = 4,
        .confirm_each_text = " Files to be Copied.",
        .confirm_file_title = " COPY THE ABOVE FILE? ",
        .run_window = {"[ COPY ]", 15, 8, 4, 15},
        .preview_title = " Choose Files to COPY! Enter to Select, F1 to accept choice ",
        .preview_fg = 14,
        .options_list = OptionsList::copy,
        .options_clear_preview = false,
        .options_name_log = false,
        .options_warn_first = false,
        .keeps_delete_choice = false,
    },
    {
        .kind = KIND_DELETE,
        .has_target = false,
        .passes_per_file = 2,
        .log_name = DELETE_LOG_NAME,
        .drive_title = " DELETE FROM ",
        .target_drive_title = nullptr,
        .directory_heading = "DELETE operation to be performed on Directory?",
        .target_directory_heading = nullptr,
        .directory_heading_fg = 0,
        .summary_heading = "OPERATION: DELETE",
        .summary_heading_fg = 0,
        .confirm_each_text = DELETE_CONFIRM_EACH,
        .confirm_file_title = DELETE_CONFIRM_FILE,
        .run_window = {"[ DELETE ]", 7, 0, 0, 15},
        .preview_title = DELETE_PREVIEW,
        .preview_fg = 15,
        .options_list = OptionsList::remove,
        .options_clear_preview = false,
        .options_name_log = true,
        .options_warn_first = true,
        .keeps_delete_choice = true,
    },
};

// The reference points into the static table and stays valid for the whole run. 'd' passes over
// the first two rows and returns the third; 'D' matches none, as the comparison is exact.
const OperationKindRow& operation_kind_row(char kind) {
    for (const OperationKindRow& row : OPERATION_KIND_ROWS) {
        if (row.kind == kind) return row;
    }
    // KIND_NONE ends here too, because no row carries the value 0.
    return OPERATION_KIND_ROWS[0];
}

bool is_operation_kind(char kind) {
    for (const OperationKindRow& row : OPERATION_KIND_ROWS) {
        if (row.kind == kind) return true;
    }
    return false;
}
