#pragma once
// Device errors met inside a file call are shown in a box; r retries the call,
// any other key ends the program.

// Critical-error codes as the file services report them.
inline constexpr int CRITICAL_WRITE_PROTECTED = 0;
inline constexpr int CRITICAL_UNKNOWN_UNIT = 1;
inline constexpr int CRITICAL_DRIVE_NOT_READY = 2;
inline constexpr int CRITICAL_INVALID_COMMAND = 3;
inline constexpr int CRITICAL_DATA_ERROR = 4;
inline constexpr int CRITICAL_REQUEST_INVALID = 5;
inline constexpr int CRITICAL_SEEK_ERROR = 6;
inline constexpr int CRITICAL_NON_DOS_DISK = 7;
inline constexpr int CRITICAL_SECTOR_NOT_FOUND = 8;
inline constexpr int CRITICAL_UNSPECIFIED = 9;
inline constexpr int CRITICAL_WRITE_FAULT = 10;
inline constexpr int CRITICAL_READ_FAULT = 11;
inline constexpr int CRITICAL_GENERAL_FAILURE = 12;

void install_critical_error_handler();
void restore_critical_error_handler();

// Shows the box for the drive (0 = A), a read or a write, and the error code.
// Returns only when the user chose to retry; the screen is then as before.
void critical_error_box(int drive, int writing, int error_code);
