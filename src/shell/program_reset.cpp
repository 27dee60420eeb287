#include "shell/program_reset.h"

#include "platform/module_state.h"

void reset_program_state() {
    module_states_reset();
}
