#pragma once
// The file services call the hook from inside a failing call with a device
// error; the call is repeated when the hook returns (retry). The hook may also
// end the program.

using CriticalErrorHook = void (*)(int drive, int writing, int error_code);

// The hook in force; null means no handler: the call fails as it is.
CriticalErrorHook critical_error_hook();
// Returns the hook that was in force.
CriticalErrorHook set_critical_error_hook(CriticalErrorHook hook);

// The program's handler put in, and the hook it replaced put back: once each,
// however often they are called (the program ends by more than one road).
void install_critical_error_hook(CriticalErrorHook hook);
void restore_critical_error_hook();
// No hook, none installed: as before start.
void critical_error_hook_reset();

// For the file services: true when the failed call should be repeated.
bool raise_critical_error(int drive, int writing, int error_code);
