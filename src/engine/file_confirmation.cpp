/*
 * Puts one question about the file in hand and turns the key into the caller's answer. Held log
 * text is written before the wait, so the log is up to date while the question stands. The flag
 * user_declined is only ever set here, not cleared.
 */
#include "engine/file_confirmation.h"

#include "engine/log_file.h"
#include "messages/messages.h"
#include "platform/base/ascii.h"
#include "records/operation_kinds.h"
#include "records/operation_params.h"
#include "ui/key_input.h"

namespace {

constexpr int CONFIRM_TOP = 21, CONFIRM_LEFT = 23, CONFIRM_COLUMNS = 32;
constexpr int CONFIRM_FG = 7, CONFIRM_BG = 1;
constexpr const char* CONFIRM_FOOTER = " Any other key to abort";
constexpr const char* CONFIRM_TEXT = " PRESS Y to continue, N to omit ";

}  // namespace

int confirm_file() {
    log_flush();
    KeyCode key = key_box({CONFIRM_TOP, CONFIRM_LEFT, CONFIRM_COLUMNS, CONFIRM_FG, CONFIRM_BG,
                           operation_kind_row().confirm_file_title, CONFIRM_FOOTER, CONFIRM_TEXT});
    key = static_cast<KeyCode>(ascii_lower(static_cast<int>(key)));
    if (key == 'y') return 1;
    run_state.user_declined = 1;
    return key == 'n' ? 0 : -1;
}
