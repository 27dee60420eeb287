#pragma once
// The program ends itself by unwinding to main with its exit status, so a whole
// session can run inside a test and every destructor on the way runs.

struct ProgramEnd {
    int status;
};

[[noreturn]] void end_program(int status);
