#include "platform/module_state.h"

#include <vector>

namespace {

// Built on first use: the states register while the program's files are
// initialised, in an order no file controls.
std::vector<ModuleStateEntry*>& registry() {
    static std::vector<ModuleStateEntry*> entries;
    return entries;
}

}  // namespace

ModuleStateEntry::ModuleStateEntry(const char* module) : module_(module) {
    registry().push_back(this);
}

std::span<ModuleStateEntry* const> module_states() {
    return registry();
}
