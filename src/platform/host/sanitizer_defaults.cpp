// Built into the program only by the ThreadSanitizer build (DW_TSAN): the pty
// tests start it with an environment of their own, so its options are set
// here. The first race ends it, and the report goes to a file beside the
// build, never onto the screen under test.

extern "C" const char* __tsan_default_options() {
    return DW_TSAN_OPTIONS;
}
