#include "engine/preview.h"

#include <algorithm>
#include <cstring>

#include "engine/file_step.h"
#include "engine/operation_window.h"
#include "engine/search_listing.h"
#include "errors/termination.h"
#include "messages/messages.h"
#include "platform/base/module_state.h"
#include "platform/host/heap.h"
#include "records/operation_kinds.h"
#include "records/wizard_state.h"
#include "screen/frames.h"
#include "widgets/pick_list.h"

namespace {

// What each text of preview_list stands for, slot for slot: the entry as it
// was found, so that a marked text is acted on as found; and the path of each
// as the host names it (the list's texts are what the screen shows).
struct PreviewState {
    std::array<EntryPlace, FILE_LIST_SLOTS> preview_entries;
    std::array<std::string, FILE_LIST_SLOTS> preview_paths;
    // The user's marks while the marked files are acted on, and the slot in hand.
    std::array<int, FILE_LIST_SLOTS> marked{};
    int acting_slot = 0;
    bool operator==(const PreviewState&) const = default;
};
ModuleState<PreviewState> state("engine/preview");

constexpr int PREVIEW_LIMIT_REACHED = 11;
constexpr int PREVIEW_LIMIT = 250;
constexpr int NO_FILES_SELECTED = 10;
constexpr int ESC_NO_FILES_SELECTED = 12;

constexpr int LIST_TOP = 5, LIST_LEFT = 0, LIST_ROWS = 17;
constexpr int LIST_BG = 1;
constexpr KeyCode ACCEPT_KEY = -59;

// The marks the user gave, slot for slot (index 0 unused); 0 when the list
// was left with ESC or nothing was marked.
int choose_files(std::array<int, FILE_LIST_SLOTS>& marked) {
    const int count = run_state.match_count;
    std::array<PickItem, FILE_LIST_SLOTS> items{};
    for (int slot = 1; slot <= count; ++slot) {
        items[static_cast<std::size_t>(slot - 1)] =
            PickItem{preview_list[static_cast<std::size_t>(slot)].text, 0};
    }
    const OperationKindRow& kind = operation_kind_row();
    const int colour = kind.preview_fg;
    PickListSpec spec{};
    spec.top = LIST_TOP;
    spec.left = LIST_LEFT;
    spec.items = items.data();
    spec.count = count;
    spec.rows = LIST_ROWS;
    spec.foreground = colour;
    spec.background = LIST_BG;
    spec.mark_foreground = colour;
    spec.mark_style = PICK_CHECK_MARK_LEFT;
    spec.frame_style = FRAME_DOUBLE;
    spec.title = kind.preview_title;
    spec.title_position = 0;
    spec.accept_key = ACCEPT_KEY;
    spec.help = nullptr;
    spec.only_keys_seen = true;
    const int chosen = pick_list(spec);
    if (chosen < 0) terminate_program(TERMINATE_NO_MEMORY);
    for (int slot = 1; slot <= count; ++slot)
        marked[static_cast<std::size_t>(slot)] = items[static_cast<std::size_t>(slot - 1)].selected;
    return chosen;
}

// Both passes of the per-file step for one slot; false to stop.
bool preview_act_on(int slot) {
    if (!run_state.op_window_open) {
        open_operation_window();
        run_state.op_window_open = 1;
    }
    preview_take_entry(slot);
    for (int pass = 0; pass < run_state.passes_per_file; ++pass) {
        if (file_step() == -1) {
            if (pass == 0) run_state.run_aborted = 1;
            return false;
        }
    }
    run_state.phase = 0;
    return true;
}

}  // namespace

int store_preview_entry() {
    if (run_state.match_count >= PREVIEW_LIMIT) {
        validation_message(PREVIEW_LIMIT_REACHED);
        run_state.run_aborted = 1;
        return -1;
    }
    const auto at = static_cast<std::size_t>(run_state.match_count);
    state->preview_paths[at] = run_state.current_path;
    run_state.current_path += date_line(current_stamp(), run_state.current_size);
    const std::string shown = screen_text_cut(run_state.current_path, PREVIEW_TEXT_LIMIT);
    // Characters beyond the screen set take more bytes than the characters counted.
    const std::size_t length = shown.size();
    char* text =
        static_cast<char*>(heap_alloc(std::max<std::size_t>(PREVIEW_TEXT_LIMIT, length) + 1));
    if (!text) terminate_program(TERMINATE_NO_MEMORY);
    std::memcpy(text, shown.data(), length);
    text[length] = '\0';
    FileListSlot& slot = preview_list[at];
    heap_free(slot.text);
    slot = FileListSlot{text, 0};
    state->preview_entries[at] = run_state.current_entry;
    return 1;
}

void preview_and_run() {
    // Nothing found: the run's own report says so. Too many: the limit's
    // message said so, and the run ends as a failed one.
    if (run_state.match_count == 0 || run_state.run_aborted) {
        preview_release();
        operation.preview = 0;
        return;
    }
    run_state.in_pick_list = 1;
    std::array<int, FILE_LIST_SLOTS> marked{};
    wizard.esc_pressed = 0;
    const int chosen = choose_files(marked);
    if (wizard.esc_pressed > 0 && chosen == 0) {
        validation_message(ESC_NO_FILES_SELECTED);
        run_state.run_aborted = 1;
        // This ESC ended the run, not a step: the wizard must not go back.
        wizard.esc_pressed = 0;
    } else if (chosen == 0) {
        validation_message(NO_FILES_SELECTED);
        run_state.run_aborted = 1;
    } else {
        state->marked = marked;
        for (int slot = 1; slot <= run_state.match_count; ++slot) {
            if (marked[static_cast<std::size_t>(slot)] && !preview_act_on(slot)) break;
        }
        state->marked = {};
        state->acting_slot = 0;
    }
    preview_release();
    run_state.in_pick_list = 0;
    operation.preview = 0;
}

void preview_take_entry(int slot) {
    const auto at = static_cast<std::size_t>(slot);
    set_file_step_text(preview_list[at].text ? preview_list[at].text : "");
    set_file_step_path(state->preview_paths[at]);
    run_state.current_entry = state->preview_entries[at];
    state->acting_slot = slot;
}

std::vector<std::string> preview_names_ahead() {
    std::vector<std::string> names;
    if (state->acting_slot <= 0) return names;
    const auto at = static_cast<std::size_t>(state->acting_slot);
    const DirectoryRef& directory = state->preview_entries[at].directory;
    for (std::size_t slot = at + 1; slot <= static_cast<std::size_t>(run_state.match_count);
         ++slot) {
        if (!state->marked[slot]) continue;
        // A directory's entries were found together: the next directory ends them.
        if (state->preview_entries[slot].directory != directory) break;
        names.push_back(state->preview_entries[slot].name);
    }
    return names;
}

const EntryPlace& preview_entry(int slot) {
    return state->preview_entries[static_cast<std::size_t>(slot)];
}

void preview_reset() {
    state.reset();
}

void preview_release() {
    file_list_clear(preview_list);
    state->preview_entries.fill(EntryPlace{});
    state->preview_paths.fill(std::string());
    set_file_step_path({});
}
