#include "platform/dos/critical_error_hook.h"

#include "platform/base/module_state.h"

namespace {

struct CriticalErrorHookState {
    CriticalErrorHook current_hook = nullptr;
    CriticalErrorHook hook_before_install = nullptr;
    bool installed = false;
    bool operator==(const CriticalErrorHookState&) const = default;
};
ModuleState<CriticalErrorHookState> state("platform/dos/critical_error_hook");

}  // namespace

CriticalErrorHook critical_error_hook() {
    return state->current_hook;
}

CriticalErrorHook set_critical_error_hook(CriticalErrorHook hook) {
    const CriticalErrorHook previous = state->current_hook;
    state->current_hook = hook;
    return previous;
}

void install_critical_error_hook(CriticalErrorHook hook) {
    if (state->installed) {
        state->current_hook = hook;
        return;
    }
    state->hook_before_install = set_critical_error_hook(hook);
    state->installed = true;
}

void restore_critical_error_hook() {
    if (!state->installed) return;
    set_critical_error_hook(state->hook_before_install);
    state->installed = false;
}

void critical_error_hook_reset() {
    state.reset();
}

bool raise_critical_error(int drive, int writing, int error_code) {
    if (!state->current_hook) return false;
    state->current_hook(drive, writing, error_code);  // returns only for a retry
    return true;
}
