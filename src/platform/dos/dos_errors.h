#pragma once
// The error codes the DOS services return, and the device-error codes they
// hand to the critical-error hook.

// DOS error codes (0 is success).
inline constexpr int DOS_OK = 0;
inline constexpr int DOS_FILE_NOT_FOUND = 2;
inline constexpr int DOS_PATH_NOT_FOUND = 3;
inline constexpr int DOS_TOO_MANY_OPEN_FILES = 4;
inline constexpr int DOS_ACCESS_DENIED = 5;
inline constexpr int DOS_INVALID_HANDLE = 6;
inline constexpr int DOS_INVALID_ACCESS = 12;
inline constexpr int DOS_INVALID_DRIVE = 15;
inline constexpr int DOS_NO_MORE_FILES = 18;
// What a call returns after a device error that no handler retried.
inline constexpr int DOS_WRITE_PROTECTED = 19;
inline constexpr int DOS_DRIVE_NOT_READY = 21;
inline constexpr int DOS_WRITE_FAULT = 29;
inline constexpr int DOS_READ_FAULT = 30;
inline constexpr int DOS_GENERAL_FAILURE = 31;
// The file is open through another handle in a way that forbids the call.
inline constexpr int DOS_SHARING_VIOLATION = 32;

// Device-error codes as the critical-error hook receives them.
inline constexpr int DEVICE_WRITE_PROTECTED = 0;
inline constexpr int DEVICE_NOT_READY = 2;
inline constexpr int DEVICE_WRITE_FAULT = 10;
inline constexpr int DEVICE_READ_FAULT = 11;
inline constexpr int DEVICE_GENERAL_FAILURE = 12;
