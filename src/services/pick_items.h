#pragma once
// The items of a step's pick list, each text copied into a fresh buffer of the
// program's heap (the list capitalises in place), and the list run with its
// lack of memory made fatal.

#include <cstddef>
#include <vector>

#include "platform/host/heap.h"
#include "widgets/pick_list.h"

class PickItems {
  public:
    // Pre: every text is shorter than buffer_bytes.
    // No memory for a copy: the program ends (code 0).
    PickItems(const char* const* texts, int count, std::size_t buffer_bytes);

    PickItem* items() { return items_.data(); }
    int count() const { return static_cast<int>(items_.size()); }
    bool marked(int index) const { return items_[index].selected != 0; }
    int marked_count() const;
    // The lowest marked index, -1 when none.
    int first_marked() const;

  private:
    std::vector<HeapBlock<char>> texts_;
    std::vector<PickItem> items_;
};

// pick_list's result; a list that cannot be set up ends the program (code 0).
int step_pick_list(const PickListSpec& spec);
