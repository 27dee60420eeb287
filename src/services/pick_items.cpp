/*
 * Gives a pick list its own writable copies of the item texts, answers which items were marked,
 * and ends the program when memory for the copies or the list runs out.
 */
#include "services/pick_items.h"

#include <cstring>

#include "errors/termination.h"

PickItems::PickItems(const char* const* texts, int count, std::size_t buffer_bytes) {
    texts_.reserve(static_cast<std::size_t>(count));
    items_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        HeapBlock<char> text(static_cast<char*>(heap_alloc(buffer_bytes)));
        if (!text) terminate_program(TERMINATE_NO_MEMORY);
        // strncpy writes no terminator when the text fills the space, so the last byte is set by
        // hand.
        std::strncpy(text.get(), texts[i], buffer_bytes - 1);
        text.get()[buffer_bytes - 1] = '\0';
        // The item borrows the buffer and texts_ owns it. The move on the next line hands over the
        // block without copying it, so this pointer stays good as long as the PickItems object
        // lives.
        items_.push_back({text.get(), 0});
        texts_.push_back(std::move(text));
    }
}

int PickItems::marked_count() const {
    int marked = 0;
    for (const PickItem& item : items_)
        marked += item.selected != 0 ? 1 : 0;
    return marked;
}

int PickItems::first_marked() const {
    for (int i = 0; i < count(); ++i) {
        if (marked(i)) return i;
    }
    return -1;
}

int step_pick_list(const PickListSpec& spec) {
    const int result = pick_list(spec);
    // Both failures mean the list could not be shown; asking again would only
    // loop on the same lack of memory.
    if (result == PICK_LIST_NO_SAVE_AREA || result == PICK_LIST_NO_TABLES) {
        terminate_program(TERMINATE_NO_MEMORY);
    }
    return result;
}
