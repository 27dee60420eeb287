#include "engine/preview.h"

#include <algorithm>
#include <cstring>

#include "engine/file_step.h"
#include "engine/search_listing.h"
#include "errors/termination.h"
#include "platform/heap.h"
#include "services/messages.h"

std::array<EntryPlace, FILE_LIST_SLOTS> preview_entries;

namespace {

constexpr int PREVIEW_LIMIT_REACHED = 11;
constexpr int PREVIEW_LIMIT = 250;

}  // namespace

int store_preview_entry() {
    if (run_state.match_count >= PREVIEW_LIMIT) {
        validation_message(PREVIEW_LIMIT_REACHED);
        terminate_program(TERMINATE_NO_MEMORY);
    }
    run_state.current_path += date_line(current_stamp, run_state.current_size);
    const std::size_t length =
        std::min(run_state.current_path.size(), static_cast<std::size_t>(PREVIEW_TEXT_LIMIT));
    char* text = static_cast<char*>(heap_alloc(PREVIEW_TEXT_LIMIT + 1));
    if (!text) terminate_program(TERMINATE_NO_MEMORY);
    std::memcpy(text, run_state.current_path.data(), length);
    text[length] = '\0';
    FileListSlot& slot = preview_list[static_cast<std::size_t>(run_state.match_count)];
    heap_free(slot.text);
    slot = FileListSlot{text, 0};
    preview_entries[static_cast<std::size_t>(run_state.match_count)] = run_state.current_entry;
    return 1;
}

void preview_take_entry(int slot) {
    const auto at = static_cast<std::size_t>(slot);
    file_step_text = preview_list[at].text ? preview_list[at].text : "";
    run_state.current_entry = preview_entries[at];
}

void preview_release() {
    file_list_clear(preview_list);
    preview_entries.fill(EntryPlace{});
}
