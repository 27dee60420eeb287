#include "shell/program_reset.h"

#include "engine/copy_engine.h"
#include "engine/directory_listing.h"
#include "engine/file_step.h"
#include "engine/operation_window.h"
#include "engine/preview.h"
#include "engine/run_controller.h"
#include "engine/search_listing.h"
#include "engine/time_spec.h"
#include "engine/walker.h"
#include "menus/menu_bar.h"
#include "messages/messages.h"
#include "platform/critical_error_hook.h"
#include "platform/dos_drive.h"
#include "platform/heap.h"
#include "platform/host_clock.h"
#include "records/operation_params.h"
#include "records/program_state.h"
#include "records/wizard_state.h"
#include "services/directory_step.h"
#include "services/summary_step.h"
#include "sysinfo/time_date.h"
#include "ui/window_stack.h"
#include "widgets/pick_list.h"

namespace {

// Each module's own reset, lowest layer first: the heap goes before the
// records and windows whose texts and buffers it held.
constexpr void (*MODULE_RESETS[])() = {
    // 1: platform
    heap_reset,
    [] { set_host_clock(nullptr); },
    critical_error_hook_reset,
    dos_drives_reset,
    // 2: the program-wide records
    program_state_reset,
    operation_params_reset,
    wizard_state_reset,
    // 3: the window stack
    window_stack_reset,
    // 4: the menu bar
    menu_bar_reset,
    // 5: the messages and the widgets
    messages_reset,
    pick_list_reset,
    // 6: the file engine
    operation_window_reset,
    search_listing_reset,
    file_step_reset,
    copy_engine_reset,
    preview_reset,
    walker_reset,
    directory_listing_reset,
    time_spec_reset,
    run_controller_reset,
    // 7: the steps and system information
    directory_step_reset,
    summary_step_reset,
    time_date_reset,
};

}  // namespace

void reset_program_state() {
    for (void (*reset)() : MODULE_RESETS)
        reset();
}
