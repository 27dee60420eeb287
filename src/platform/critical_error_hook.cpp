#include "platform/critical_error_hook.h"

namespace {

CriticalErrorHook current_hook = nullptr;

}  // namespace

CriticalErrorHook critical_error_hook() {
    return current_hook;
}

CriticalErrorHook set_critical_error_hook(CriticalErrorHook hook) {
    const CriticalErrorHook previous = current_hook;
    current_hook = hook;
    return previous;
}

bool raise_critical_error(int drive, int writing, int error_code) {
    if (!current_hook) return false;
    current_hook(drive, writing, error_code);  // returns only for a retry
    return true;
}
