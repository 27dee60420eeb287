/*
 * Keeps one process-wide hook that raising an error calls, and lets an install be undone by a
 * later restore.
 */
#include "platform/critical_error_hook.h"

namespace {

CriticalErrorHook current_hook = nullptr;
CriticalErrorHook hook_before_install = nullptr;
bool installed = false;

}  // namespace

CriticalErrorHook critical_error_hook() {
    return current_hook;
}

CriticalErrorHook set_critical_error_hook(CriticalErrorHook hook) {
    const CriticalErrorHook previous = current_hook;
    current_hook = hook;
    return previous;
}

void install_critical_error_hook(CriticalErrorHook hook) {
    if (installed) {
        // A repeated install leaves the first saved hook alone, so one restore undoes them all.
        current_hook = hook;
        return;
    }
    hook_before_install = set_critical_error_hook(hook);
    installed = true;
}

void restore_critical_error_hook() {
    if (!installed) return;
    // This also discards a hook set directly since the install.
    set_critical_error_hook(hook_before_install);
    installed = false;
}

bool raise_critical_error(int drive, int writing, int error_code) {
    // False means no hook ran.
    if (!current_hook) return false;
    current_hook(drive, writing, error_code);  // returns only for a retry
    return true;
}
