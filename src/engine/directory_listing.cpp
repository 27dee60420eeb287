#include "engine/directory_listing.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/operation_window.h"
#include "engine/walker.h"
#include "errors/termination.h"
#include "messages/messages.h"
#include "platform/base/module_state.h"
#include "platform/base/video_memory.h"
#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_entry.h"
#include "platform/host/heap.h"
#include "records/program_state.h"
#include "records/wizard_state.h"
#include "screen/frames.h"
#include "screen/text_output.h"
#include "widgets/pick_list.h"

int other_drive_list = 0;

namespace {

struct DirectoryListingState {
    int start_drive_count = 0;
    int chosen_directory = 0;
    int marked_count = 0;
    // The last scan stopped at the limit: its list is not shown.
    bool limit_reached = false;
    // Beside each list, slot for slot: the full path of the directory found,
    // with its real names and uncut, which is what a choice takes. Empty when
    // the path's text does not name the directory found (a "\" inside a name).
    std::array<std::string, FILE_LIST_SLOTS> dir_paths_start_drive;
    std::array<std::string, FILE_LIST_SLOTS> dir_paths_other_drive;
    // Beside an empty path, the exact names that reach the directory found.
    std::array<std::vector<std::string>, FILE_LIST_SLOTS> dir_names_start_drive;
    std::array<std::vector<std::string>, FILE_LIST_SLOTS> dir_names_other_drive;
    bool operator==(const DirectoryListingState&) const = default;
};
ModuleState<DirectoryListingState> state("engine/directory_listing");

bool other_drive_list_fresh() {
    return other_drive_list == 0;
}
ModuleRecords records("engine/directory_listing", "records other_drive_list",
                      directory_listing_reset, other_drive_list_fresh);

constexpr int DIRECTORY_LIMIT_REACHED = 14;
constexpr int SINGLE_SELECTION_REQUIRED = 13;
constexpr int NO_DIRECTORY_SELECTED = 16;
constexpr int DIRECTORY_TEXT_BYTES = 75;

constexpr const char* SCANNING_TEXT = "Scanning Directories";
constexpr const char* SCANNING_BLANKS = "                    ";
constexpr int SCANNING_ROW = 12, SCANNING_COLUMN = 28;
constexpr int SCANNING_FG = 17, SCANNING_BG = 7, BLANKS_FG = 7, BLANKS_BG = 7;

constexpr const char* LIST_TITLE = " Choose a Directory! Enter to Select, F1 to accept choice ";
constexpr int LIST_TOP = 5, LIST_LEFT = 2, LIST_ROWS = 17;
constexpr int LIST_FG = 15, LIST_BG = 1, LIST_MARK_FG = 15;

FileList& current_list() {
    return other_drive_list ? dir_list_other_drive : dir_list_start_drive;
}
std::array<std::string, FILE_LIST_SLOTS>& current_paths() {
    return other_drive_list ? state->dir_paths_other_drive : state->dir_paths_start_drive;
}

std::array<std::vector<std::string>, FILE_LIST_SLOTS>& current_names() {
    return other_drive_list ? state->dir_names_other_drive : state->dir_names_start_drive;
}

// Gives 0 for 'A' and 2 for 'C'; the letter must be upper case to match the drive numbers.
int drive_of_letter(char letter) {
    return letter - 'A';
}

// A heap text of the slot's size; no memory ends the program.
void store_slot(int slot, const std::string& text, const std::string& real,
                std::vector<std::string> names = {}) {
    // Characters beyond the screen set take more bytes than the characters counted.
    const std::size_t length = text.size();
    char* stored =
        static_cast<char*>(heap_alloc(std::max<std::size_t>(DIRECTORY_TEXT_BYTES, length + 1)));
    if (!stored) terminate_program(TERMINATE_NO_MEMORY);
    std::memcpy(stored, text.data(), length);
    stored[length] = '\0';
    FileListSlot& place = current_list()[static_cast<std::size_t>(slot)];
    heap_free(place.text);
    place = FileListSlot{stored, 0};
    current_paths()[static_cast<std::size_t>(slot)] = real;
    current_names()[static_cast<std::size_t>(slot)] = std::move(names);
}

void scan_drive() {
    const char letter = operation.list_drive_letter;
    const int drive = drive_of_letter(letter);
    const int previous_drive = dos_current_drive();
    const std::string previous_directory = dos_drive_directory(drive);

    const std::string root = std::string(1, letter) + ":\\";
    // A drive that went away lists its root alone rather than another drive.
    const bool reachable = dos_select_drive(drive) == 0 && dos_change_directory(root) == 0;
    store_slot(0, root, root);
    run_state.match_count = 0;

    state->limit_reached = false;
    put_string_at(SCANNING_ROW, SCANNING_COLUMN, SCANNING_FG, SCANNING_BG, SCANNING_TEXT);
    // Seen before the directory reads, however quickly they go.
    video_flush();
    // Every directory, whatever the operation selects.
    if (reachable) walk_tree_listing(store_directory_entry, {"*.*", ATTRIBUTE_DIRECTORY, {}});
    // A drive too big to list keeps no part of a list to show later.
    if (state->limit_reached) {
        file_list_clear(current_list());
        current_paths().fill(std::string());
        current_names().fill({});
        run_state.match_count = 0;
    }
    put_string_at(SCANNING_ROW, SCANNING_COLUMN, BLANKS_FG, BLANKS_BG, SCANNING_BLANKS);

    // The scan is a trial like any other: the drive's directory is put back.
    if (!previous_directory.empty()) dos_change_directory(previous_directory);
    if (dos_select_drive(startup_drive) != 0) dos_select_drive(previous_drive);
    if (drive == startup_drive) state->start_drive_count = run_state.match_count;
}

// The pick list over slots 0 to the count; the number marked.
int show_list(FileList& list, int count) {
    std::array<PickItem, FILE_LIST_SLOTS> items{};
    for (int slot = 0; slot <= count; ++slot) {
        FileListSlot& entry = list[static_cast<std::size_t>(slot)];
        // The items borrow the slots' texts, so the list must not be refilled while it is on the
        // screen. Each showing starts with nothing marked.
        items[static_cast<std::size_t>(slot)] = PickItem{entry.text, 0};
    }
    const PickListSpec spec = {
        LIST_TOP, LIST_LEFT,    items.data(),         count + 1,    LIST_ROWS,  LIST_FG,
        LIST_BG,  LIST_MARK_FG, PICK_CHECK_MARK_LEFT, FRAME_DOUBLE, LIST_TITLE, 0,
        KEY_F1,   nullptr};
    const int result = pick_list(spec);
    if (result == PICK_LIST_NO_SAVE_AREA || result == PICK_LIST_NO_TABLES) {
        terminate_program(TERMINATE_NO_MEMORY);
    }
    state->marked_count = 0;
    for (int slot = 0; slot <= count; ++slot) {
        if (!items[static_cast<std::size_t>(slot)].selected) continue;
        ++state->marked_count;
        // The last marked slot wins: with slots 2 and 5 marked this ends at 5 with a count of 2,
        // which the caller turns down. With none marked, the earlier choice stays, so the slot
        // means something only when the count is 1.
        state->chosen_directory = slot;
    }
    return state->marked_count;
}

}  // namespace

int start_drive_count() {
    return state->start_drive_count;
}

int chosen_directory() {
    return state->chosen_directory;
}

int marked_count() {
    return state->marked_count;
}

void directory_listing_reset() {
    state.reset();
    other_drive_list = 0;
}

int store_directory_entry() {
    if (run_state.match_count >= DIRECTORY_LIMIT) {
        validation_message(DIRECTORY_LIMIT_REACHED);
        state->limit_reached = true;
        return -1;
    }
    const std::string& path = run_state.current_path;
    // The text is only shown; what is chosen must be the directory found.
    const bool names_it = dos_path_reaches_entry(path, run_state.current_entry) == 1;
    if (names_it) {
        store_slot(run_state.match_count, screen_text_cut(path, DIRECTORY_TEXT_LIMIT), path);
        return 1;
    }
    // The listing's walk starts at the root: its names lead to the one found.
    std::vector<std::string> names = walk_names();
    names.push_back(run_state.current_name);
    store_slot(run_state.match_count, screen_text_cut(path, DIRECTORY_TEXT_LIMIT), std::string(),
               std::move(names));
    return 1;
}

int list_directories(int flag) {
    if (flag == 0) scan_drive();
    if (flag == 0 && state->limit_reached) {
        other_drive_list = 0;
        return LISTING_TOO_LONG;
    }
    const bool start_drive = drive_of_letter(operation.list_drive_letter) == startup_drive;
    FileList& list = start_drive ? dir_list_start_drive : dir_list_other_drive;
    const int count = start_drive ? state->start_drive_count : run_state.match_count;

    run_state.in_pick_list = 1;
    int result = 0;
    for (;;) {
        wizard.esc_pressed = 0;
        const int marked = show_list(list, count);
        for (FileListSlot& slot : list)
            slot.mark = 0;
        if (marked == 1) break;
        if (marked == 0 && wizard.esc_pressed > 0) {
            validation_message(NO_DIRECTORY_SELECTED);
            result = 1;
            break;
        }
        validation_message(SINGLE_SELECTION_REQUIRED);
    }
    run_state.in_pick_list = 0;
    other_drive_list = 0;
    return result;
}

// Goes by the letter because other_drive_list is already back to 0 once a listing has ended.
FileList& directory_list_of(char drive_letter) {
    return drive_of_letter(drive_letter) == startup_drive ? dir_list_start_drive
                                                          : dir_list_other_drive;
}

// The slot is not range-checked, and the reference is to the stored string itself: a rescan or a
// release changes what it reads, so copy it to keep it.
const std::string& directory_path_of(char drive_letter, int slot) {
    const auto at = static_cast<std::size_t>(slot);
    return drive_of_letter(drive_letter) == startup_drive ? state->dir_paths_start_drive[at]
                                                          : state->dir_paths_other_drive[at];
}

const std::vector<std::string>& directory_names_of(char drive_letter, int slot) {
    const auto at = static_cast<std::size_t>(slot);
    return drive_of_letter(drive_letter) == startup_drive ? state->dir_names_start_drive[at]
                                                          : state->dir_names_other_drive[at];
}

int directory_open_by_names(char drive_letter, const std::vector<std::string>& names,
                            DirectoryRef& directory) {
    directory.reset();
    DirectoryRef at;
    if (const int error = dos_open_directory(std::string(1, drive_letter) + ":\\", at)) {
        return error;
    }
    for (const std::string& name : names) {
        DirectoryRef below;
        if (const int error = dos_open_subdirectory(at, name, below)) return error;
        at = std::move(below);
    }
    directory = std::move(at);
    return 0;
}

std::string directory_text_of_names(char drive_letter, const std::vector<std::string>& names) {
    std::string text = std::string(1, drive_letter) + ":";
    for (const std::string& name : names)
        text += "\\" + name;
    return names.empty() ? text + "\\" : text;
}

void directory_list_release_other() {
    file_list_clear(dir_list_other_drive);
    state->dir_paths_other_drive.fill(std::string());
    state->dir_names_other_drive.fill({});
    other_drive_list = 0;
}
