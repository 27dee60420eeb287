#include "shell/program_reset.h"

#include "platform/base/module_state.h"
#include "platform/base/workers.h"

void reset_program_state() {
    // No worker may see a state half reset.
    workers_stop_all();
    module_states_reset();
}
