#include "engine/walker.h"

#include <memory>
#include <string_view>

#include "engine/copy_engine.h"
#include "engine/file_step.h"
#include "engine/log_file.h"
#include "engine/operation_window.h"
#include "engine/preview.h"
#include "engine/search_listing.h"
#include "engine/time_spec.h"
#include "errors/termination.h"
#include "messages/messages.h"
#include "platform/base/ascii.h"
#include "platform/base/module_state.h"
#include "platform/dos/directory_handle.h"
#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_read_ahead.h"
#include "records/operation_kinds.h"
#include "records/operation_params.h"
#include "ui/key_input.h"
#include "ui/window_stack.h"

namespace {

constexpr const char* EVERY_NAME = "*.*";
constexpr int ROOT_LENGTH = 3;  // "C:\"
constexpr KeyCode KEY_ABORT_LISTING = -1;

constexpr const char* LENGTH_GUARD_TEXT = "    Invalid Directory Length!";
constexpr int EXIT_BOX_TOP = 21, EXIT_BOX_LEFT = 27, EXIT_BOX_COLUMNS = 25;
constexpr int EXIT_BOX_FG = 15, EXIT_BOX_BG = 3;
constexpr const char* EXIT_BOX_TEXT = " Press any key to EXIT";

bool is_dot_entry(std::string_view name) {
    return name == "." || name == "..";
}

// An operation never takes its own log, whatever case the name has.
bool is_own_log(std::string_view name) {
    const char* log_name = operation_kind_row().log_name;
    return log_name && ascii_iequal(name, log_name);
}

std::string path_joined(const std::string& directory, const std::string& name) {
    if (static_cast<int>(directory.size()) == ROOT_LENGTH) return directory + name;
    return directory + '\\' + name;
}

[[noreturn]] void refuse_path_length(const std::string& directory, const std::string& name) {
    search_window_open();
    if (run_state.search_line > RUN_WINDOW_LAST_LINE) {
        run_window_clear();
        run_state.search_line = 0;
    }
    // Unlike current_path, this text adds a backslash even after a root's.
    run_window_show(run_state.search_line,
                    screen_text(directory + '\\' + name) + LENGTH_GUARD_TEXT);
    key_box({EXIT_BOX_TOP, EXIT_BOX_LEFT, EXIT_BOX_COLUMNS, EXIT_BOX_FG, EXIT_BOX_BG, "", "",
             EXIT_BOX_TEXT});
    terminate_program(TERMINATE_QUIETLY);
}

struct WalkerState {
    // Where a listing's walk puts the directories it selects.
    ListingStore listing_store = nullptr;
    // The names walked down by, from the walk's start.
    std::vector<std::string> names;
    bool operator==(const WalkerState&) const = default;
};
ModuleState<WalkerState> state("engine/walker");

int dispatch_entry() {
    if (run_state.listing_mode)
        return state->listing_store && state->listing_store() == -1 ? -1 : 1;
    if (run_state.passes_per_file > 0 && !operation.preview) {
        if (!run_state.op_window_open) {
            open_operation_window();
            run_state.op_window_open = 1;
        }
        set_file_step_text(run_state.current_path);
        for (int pass = 0; pass < run_state.passes_per_file; ++pass) {
            if (file_step() == -1) return -1;
        }
        return 1;
    }
    if (operation.preview) return store_preview_entry() == -1 ? -1 : 1;
    return list_search_entry() == KEY_ABORT_LISTING ? -1 : 1;
}

// What the user typed, spelled as typed: a name without wild cards is that
// entry first.
WalkSelection operation_selection() {
    return WalkSelection{operation.file_pattern_typed.empty() ? operation.file_pattern
                                                              : operation.file_pattern_typed,
                         operation.attribute_mask, operation.time};
}

int select_with(const FindRecord& record, const WalkSelection& selection);

// The file pass: false when the walk was ended. find_first starts the
// enumeration into the record, 1 when it delivered an entry.
template <typename FindFirst, typename Visit>
bool walk_files(FindFirst find_first, const Visit& visit, const WalkSelection& selection,
                FindFilter filter) {
    FindRecord record;
    const int attributes = selection.attribute_mask | SELECTED_FILE_ATTRIBUTES;
    for (int found = find_first(selection.pattern, record, attributes, filter); found;
         found = dos_find_next(record) == 0 ? 1 : 0) {
        if (is_dot_entry(record.name)) continue;
        if (visit(record) == -1) return false;
    }
    return true;
}

// A directory of the tree the walk cannot enter or read is named where the
// run shows its entries, and the walk goes on; a listing stays silent.
int report_unreadable(const std::string& dos_path) {
    if (run_state.listing_mode) return 1;
    // The preview only collects: the log, when there is one, keeps the record.
    if (operation.preview) {
        log_path_record(dos_path);
        log_record(UNREADABLE_DIRECTORY_LOG);
        log_flush();
        return 1;
    }
    if (run_state.passes_per_file > 0) {
        if (!run_state.op_window_open) {
            open_operation_window();
            run_state.op_window_open = 1;
        }
        return notice_step(dos_path, UNREADABLE_DIRECTORY_TEXT, UNREADABLE_DIRECTORY_LOG);
    }
    const std::string line = screen_text(dos_path) + ' ' + UNREADABLE_DIRECTORY_TEXT;
    return list_search_line(line) == KEY_ABORT_LISTING ? -1 : 1;
}

// A directory removed since the read is simply not there, as a file is.
bool still_there(const DirectoryRef& directory, const std::string& name) {
    EntryStatus status;
    return dos_entry_status(EntryPlace{directory, name, false}, status) != 0 || status.exists;
}

// -1: the walk was ended; 0: the directory could not be read; 1: walked.
// files: what the visitor would skip in the file pass unseen.
template <typename Visit>
int walk_level(const DirectoryRef& directory, const Visit& visit, const WalkSelection& selection,
               FindFilter files, DirectoryReadAhead* ahead) {
    // The last file's outcome is not held over a read that may take long.
    log_flush();
    // The directory pass sees the directory as the file pass did: one read.
    DirectorySnapshot snapshot;
    if (dos_read_directory_ahead(ahead, directory, state->names, snapshot) != 0) {
        return report_unreadable(dos_current_directory()) == -1 ? -1 : 0;
    }
    const auto from_snapshot = [&](const std::string& pattern, FindRecord& record, int attributes,
                                   FindFilter filter) {
        return find_entry(snapshot, pattern, record, attributes, 1, filter);
    };
    if (!walk_files(from_snapshot, visit, selection, files)) return -1;
    FindRecord record;
    // Only what it may descend into: a file costs this pass no status.
    for (int found = find_entry(snapshot, EVERY_NAME, record, DIRECTORY_PASS_ATTRIBUTES, 1,
                                FIND_DIRECTORIES_ONLY);
         found; found = find_entry(snapshot, EVERY_NAME, record, DIRECTORY_PASS_ATTRIBUTES, 0)) {
        if (!(record.attribute & ATTRIBUTE_DIRECTORY) || is_dot_entry(record.name)) continue;
        // A link could lead out of the tree or round in a loop.
        if (record.is_link) continue;
        DirectoryRef below;
        if (dos_open_subdirectory(directory, record.name, below) != 0) {
            if (!still_there(directory, record.name)) continue;
            if (report_unreadable(path_joined(dos_current_directory(), record.name)) == -1)
                return -1;
            continue;
        }
        dos_walk_down(record.name);
        state->names.push_back(record.name);
        const int walked = walk_level(below, visit, selection, files, ahead);
        state->names.pop_back();
        dos_walk_up();
        if (walked == -1) return -1;
        // Given back while the walk was below, and no longer under its name.
        if (!dos_directory_reachable(directory)) {
            return report_unreadable(dos_current_directory()) == -1 ? -1 : 0;
        }
    }
    return 1;
}

// A run reads the directory its start proved; a listing, the current one.
DirectoryRef current_directory() {
    if (run_state.source_directory && !run_state.listing_mode) return run_state.source_directory;
    DirectoryRef directory;
    dos_open_directory("", directory);
    return directory;
}

// select_entry's attribute test, which the find can apply before any status.
FindFilter selected_files(const WalkSelection& selection) {
    return FindFilter{selection.attribute_mask, false};
}

template <typename Visit>
void walk_tree_from(const Visit& visit, const WalkSelection& selection, FindFilter files) {
    if (const DirectoryRef directory = current_directory()) {
        // A COPY never reads ahead where it writes: it sees its own copies
        // there as it always did. A target not fixed yet is fixed now, as
        // the run's first file would; one that cannot be is no place to
        // read ahead beside.
        const bool writes = !run_state.listing_mode && operation_kind_row().has_target;
        if (writes && !run_state.copy_target_directory) copy_target_resolve();
        const DirectoryRef written = writes ? run_state.copy_target_directory : DirectoryRef{};
        // The file pass's find and the directory pass's, as walk_level makes them.
        const std::vector<PlannedFind> finds = {
            {selection.pattern, selection.attribute_mask | SELECTED_FILE_ATTRIBUTES, files.required,
             files.no_links},
            {EVERY_NAME, DIRECTORY_PASS_ATTRIBUTES, FIND_DIRECTORIES_ONLY.required,
             FIND_DIRECTORIES_ONLY.no_links}};
        const std::unique_ptr<DirectoryReadAhead> ahead =
            writes && !written ? nullptr : dos_walk_read_ahead(directory, written, finds);
        walk_level(directory, visit, selection, files, ahead.get());
    }
    log_flush();
}

void walk_tree_selecting(const WalkSelection& selection) {
    const auto select = [&](const FindRecord& record) { return select_with(record, selection); };
    walk_tree_from(select, selection, selected_files(selection));
}

}  // namespace

int find_entry(DirectorySnapshot& snapshot, const std::string& pattern, FindRecord& record,
               int attributes, int first, FindFilter filter) {
    const int status = first ? dos_find_first_from(snapshot, pattern, attributes, record, filter)
                             : dos_find_next(record);
    return status == 0 ? 1 : 0;
}

void walk_directory() {
    const DirectoryRef directory = current_directory();
    if (!directory) return;
    // One pass only: a name with no wild card is then looked up, not listed.
    const auto in_directory = [&](const std::string& pattern, FindRecord& record, int attributes,
                                  FindFilter filter) {
        return dos_find_first_in(directory, pattern, attributes, record, filter) == 0 ? 1 : 0;
    };
    const WalkSelection selection = operation_selection();
    const auto select = [&](const FindRecord& record) { return select_with(record, selection); };
    walk_files(in_directory, select, selection, selected_files(selection));
    log_flush();
}

void walk_tree() {
    walk_tree_selecting(operation_selection());
}

void walker_reset() {
    state.reset();
}

const std::vector<std::string>& walk_names() {
    return state->names;
}

void walk_tree_listing(ListingStore store, const WalkSelection& selection) {
    state->listing_store = store;
    walk_tree_selecting(selection);
    state->listing_store = nullptr;
}

void walk_tree_with(EntryVisitor visit) {
    walk_tree_from(visit, operation_selection(), FindFilter{});
}

int select_entry(const FindRecord& record) {
    return select_with(record, WalkSelection{{}, operation.attribute_mask, operation.time});
}

namespace {

int select_with(const FindRecord& record, const WalkSelection& selection) {
    const int mask = selection.attribute_mask;
    if ((record.attribute & mask) != mask) return 1;
    if (is_own_log(record.name)) return 1;
    if (selection.time.time_filter_on &&
        !time_filter_selects(selection.time, day_number_of_entry(record.date))) {
        return 1;
    }

    ++run_state.match_count;
    set_current_stamp(entry_stamp_of(record.date, record.time));
    const std::string directory = dos_current_directory();
    if (operation.want_directory &&
        host_characters(directory) + host_characters(record.name) > PATH_GUARD_LIMIT) {
        refuse_path_length(directory, record.name);
    }
    run_state.current_path = path_joined(directory, record.name);
    run_state.current_name = record.name;
    run_state.current_entry =
        EntryPlace{record.directory, record.name, record.is_link, record.identity,
                   FoundFacts{record.attribute, record.keys_read_before}};
    run_state.current_size = static_cast<std::int64_t>(record.size);
    run_state.current_allocated =
        record.allocated > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(record.allocated);
    run_state.phase = 0;
    return dispatch_entry();
}

}  // namespace
