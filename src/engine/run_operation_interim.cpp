#include "engine/log_file.h"
#include "engine/run_controller.h"
#include "services/messages.h"

// Until the run controller takes over: a refusal shows its message, a
// confirmed operation only gives its log back; both end with the reset.
void run_operation(int mode) {
    if (mode == 0) {
        validation_message(0);
    } else if (mode == 1) {
        log_close();
    }
    reset_run_state();
}
