#pragma once
// What the engine does to a file, per operation kind: the functions beside
// the plain facts of records/operation_kinds.h, which cannot name the
// engine's functions from below it.

struct OperationActs {
    char kind;
    // The file's second pass, after its announcement: 1 to go on with the
    // walk, -1 to stop it. nullptr: nothing is done to the file.
    int (*act_on_file)();
    // After a notice's lines in the run window (the page's pause): 1 to go
    // on, -1 to stop. nullptr: the cursor goes to the next line.
    int (*after_notice)();
};

// The acts of operation.kind; for a kind that acts on no file, none.
const OperationActs& operation_acts();
