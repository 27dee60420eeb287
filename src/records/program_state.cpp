/*
 * Defines the start-up values, the saved screen and the guard copy, and hands ModuleRecords their
 * reset with a check that all five are back at zero or empty.
 */
#include "records/program_state.h"

#include "platform/base/module_state.h"

int startup_border = 0;
int startup_drive = 0;
std::string startup_directory;
std::array<std::uint8_t, PAGE_CELLS * 2> saved_screen{};
std::array<unsigned char, GUARD_AREA_BYTES> guard_copy{};

namespace {

bool program_state_fresh() {
    return startup_border == 0 && startup_drive == 0 && startup_directory.empty() &&
           saved_screen == decltype(saved_screen){} && guard_copy == decltype(guard_copy){};
}
ModuleRecords records(
    "records/program_state",
    "records startup_directory saved_screen startup_border startup_drive guard_copy",
    program_state_reset, program_state_fresh);

}  // namespace

// Must cover the same values as program_state_fresh, or the check would fail after a reset.
void program_state_reset() {
    startup_border = 0;
    startup_drive = 0;
    startup_directory.clear();
    saved_screen.fill(0);
    guard_copy.fill(0);
}
