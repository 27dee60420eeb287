#include "platform/base/program_end.h"

#include "platform/base/workers.h"

void end_program(int status) {
    // Nothing works ahead of a program that is leaving.
    workers_stop_all();
    throw ProgramEnd{status};
}
