/*
 * Keeps the list of module states and puts them back to their start values in layer order. Each
 * state adds itself to the list as it is constructed, and module_states_reset sorts a copy by the
 * layer that module_layer finds from the folder in the module's path. A second table names
 * variables that stay off the list, each with its reason.
 */
#include "platform/base/module_state.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Built on first use: the states register while the program's files are
// initialised, in an order no file controls.
std::vector<ModuleStateEntry*>& registry() {
    // A function's static is built when the first caller gets here, so a state constructed before
    // this file's own variables still finds a working list.
    static std::vector<ModuleStateEntry*> entries;
    return entries;
}

// One row of the layer table. The folder is compared whole, so a subfolder needs a row of its own.
struct FolderLayer {
    std::string_view folder;
    int layer;
};

// README's layer table, by folder.
constexpr FolderLayer FOLDER_LAYERS[] = {
    {"platform/base", 1}, {"platform/terminal", 2}, {"platform/dos", 2}, {"platform/host", 2},
    {"screen", 3},        {"records", 3},           {"ui", 4},           {"menus", 5},
    {"errors", 5},        {"messages", 6},          {"widgets", 6},      {"engine", 7},
    {"services", 8},      {"sysinfo", 8},           {"shell", 9},
};

// These rows are only handed out for reading. module_states_reset does not look at them, so a
// variable named here keeps its value through a reset unless other code changes it.
constexpr UnregisteredState UNREGISTERED_STATES[] = {
    {"platform/base/module_state", "registry()::entries", "the registry itself"},
    {"platform/base/signal_cleanup", "prepared",
     "the restores a fatal signal runs, prepared in advance for the handler"},
    {"platform/terminal/terminal_signals", "output_state", "shared with the signal handlers"},
    {"platform/terminal/terminal_signals", "signal_restore",
     "bytes a fatal signal writes, prepared in advance"},
    {"platform/terminal/terminal_signals", "signal_restore_length",
     "bytes a fatal signal writes, prepared in advance"},
    {"platform/terminal/terminal_signals", "terminate_signal", "set by a signal handler"},
    {"platform/terminal/terminal_signals", "resize_seen", "set by a signal handler"},
    {"platform/terminal/terminal_signals", "continue_seen", "set by a signal handler"},
    {"platform/terminal/terminal_backend", "open_session",
     "the real terminal's session, with the mode saved at its start"},
    {"platform/terminal/terminal_looks", "output_sink",
     "where terminfo's bytes go while it speaks, under its lock"},
    {"platform/terminal/terminal_looks", "terminfo_lock", "a lock, not a value"},
    {"platform/dos/directory_handle", "held", "tied to live handles, which drop out as they close"},
    {"platform/base/backend", "current",
     "installed by the host, or a test, around the program's resets"},
    {"platform/host/host_facts", "installed_facts",
     "installed by the host, or a test, around the program's resets"},
    {"platform/base/backend", "null_backend", "no value of its own: only its table of calls"},
    {"platform/host/host_clock", "host_clock()::own", "the real clock, with no value of its own"},
    {"platform/host/host_facts", "host_facts()::own", "the host's own facts, read once"},
    {"platform/base/host_user", "user", "the host's user, read once at start"},
    {"platform/base/host_user", "this_user()::registered", "the host's user, read once at start"},
    {"platform/dos/dos_host", "host_has_proc_fds()::known",
     "whether the host has /proc/self/fd, probed once"},
    {"platform/base/backend", "keys_taken",
     "counted over the process's life: tests and benches take differences"},
    {"platform/dos/dos_copy", "destination_lookups",
     "counted over the process's life: tests and benches take differences"},
    {"platform/dos/dos_entry", "free_space_readings",
     "counted over the process's life: tests and benches take differences"},
    {"platform/dos/dos_find", "counts", "counted over the process's life, for the benchmarks"},
    {"platform/dos/dos_find", "look_up()::looked", "scratch for one look, written by each"},
    {"platform/base/workers", "jobs", "set from the environment at start, as the drive mapping"},
    {"platform/base/workers", "stops()::own", "tied to live workers, which leave it as they stop"},
    {"platform/dos/copy_ahead", "pool()::own",
     "tied to live workers: stopped and emptied before every reset"},
    {"platform/base/workers", "descriptors_taken",
     "tied to live work ahead, which gives its share back as it ends"},
    {"platform/base/workers", "descriptors_limit_set", "set by tests around the program's resets"},
    {"platform/base/workers", "descriptors_limit_host",
     "the host's open-file limit, read at start"},
    {"platform/dos/dos_copy", "random_name()::state",
     "a temporary's name is random by design; no run depends on its sequence"},
};

}  // namespace

ModuleStateEntry::ModuleStateEntry(const char* module, const char* variables)
    : module_(module), variables_(variables) {
    // Only the address is stored, because the derived object is not built yet and its reset cannot
    // be called from here. Nothing takes an entry off the list again, so an entry must live as
    // long as the list is used.
    registry().push_back(this);
}

std::span<ModuleStateEntry* const> module_states() {
    // The span points into the vector's storage, so one taken before another state registers may
    // be left dangling.
    return registry();
}

int module_layer(const char* module) {
    const std::string_view path(module);
    // "engine/copy_engine" gives the folder "engine" and so layer 7, while "platform/base/backend"
    // is cut at its last slash and gives layer 1. A path without a slash is looked up whole.
    const std::string_view folder = path.substr(0, path.rfind('/'));
    for (const FolderLayer& row : FOLDER_LAYERS) {
        if (row.folder == folder) return row.layer;
    }
    // Layer 0 sorts before every named folder, so a state from an unlisted folder is reset first.
    return 0;
}

void module_states_reset() {
    // Within a layer, the order the program initialised them.
    std::vector<ModuleStateEntry*> order(registry());
    // The sort must be stable: platform/terminal, platform/dos and platform/host share layer 2,
    // and their states have to keep their registration order among themselves. The registry itself
    // stays unsorted for module_states.
    std::stable_sort(order.begin(), order.end(),
                     [](const ModuleStateEntry* a, const ModuleStateEntry* b) {
                         return module_layer(a->module()) < module_layer(b->module());
                     });
    for (ModuleStateEntry* entry : order)
        entry->reset();
}

std::span<const UnregisteredState> unregistered_states() {
    return UNREGISTERED_STATES;
}
