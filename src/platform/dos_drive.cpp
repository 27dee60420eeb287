/*
 * Answers drive and directory calls from constants: only drive 2 and the exact text "C:\" are
 * accepted.
 */
#include "platform/dos_drive.h"

namespace {

constexpr int DRIVE_C = 2;

}  // namespace

int dos_current_drive() {
    return DRIVE_C;
}

int dos_select_drive(int drive) {
    return drive == DRIVE_C ? 0 : -1;
}

std::string dos_current_directory() {
    return "C:\\";
}

int dos_change_directory(const std::string& path) {
    return path == "C:\\" ? 0 : -1;
}
