#include "shell/program_reset.h"

#include "platform/base/module_state.h"

void reset_program_state() {
    module_states_reset();
}
