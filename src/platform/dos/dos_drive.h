#pragma once
// The DOS state of drives and directories: drive letters name host
// directories, and there is a current drive and a current directory per drive.
// Paths are DOS paths: "D:\X\Y", "X\Y" from the drive's current directory,
// "\X" from its root, "D:X" on another drive; "." and ".." never leave the
// drive's root; typed names match the real ones without regard to ASCII case.

#include <cstdint>
#include <string>

inline constexpr const char* DRIVES_VARIABLE = "DISKWRANGLER_DRIVES";
// The drive lists offer A: to H:; a mapping may name no other letter.
inline constexpr char LAST_DRIVE_LETTER = 'H';

// Maps the drive letters from a text such as "C=/home/ann;D=/media/usb"
// (null or empty: C: is the working directory). The drive whose directory
// holds the working directory (the longest match) becomes current, with the
// working directory as its directory; when none holds it, the first mapped
// letter at its root. Every other drive starts at its root. 0, or -1 with a
// message that says what is wrong; the drives are then left as they were.
int dos_drives_configure(const char* mapping, const std::string& working_directory,
                         std::string& message);
// As dos_drives_configure, for a start in a directory the user named (relative
// to the working directory): C: is that directory unless the mapping maps C:.
// A directory that is missing, not a directory, may not be entered or read,
// or lies outside every mapped drive is refused: -1 with a message.
int dos_drives_configure_in(const char* mapping, const std::string& directory,
                            std::string& message);
// The same from DRIVES_VARIABLE and the process's working directory, or the
// directory named, as at start-up. A working directory that a drive holds
// and that may not be entered or read is refused as a named one is.
int dos_drives_from_environment(std::string& message);
int dos_drives_from_environment_in(const std::string& directory, std::string& message);
// As a start with no mapping: C: is the working directory, and current.
void dos_drives_reset();

// The host directory a drive letter names ("/" for the whole file system);
// "" for a letter with no mapping.
std::string dos_drive_host_directory(int drive);

int dos_current_drive();  // 0 = A
// A drive is valid when it is mapped and its directory exists and is readable.
bool dos_drive_valid(int drive);
// 0, or -1 for an invalid drive (nothing changes then).
int dos_select_drive(int drive);

// The current directory of the current drive in DOS form, "C:\DIR\SUB".
std::string dos_current_directory();
// The same for any drive; "" for a letter with no mapping.
std::string dos_drive_directory(int drive);

// Makes a directory current on its drive (the current drive stays). 0, or -1
// when it does not exist, is not a directory or may not be entered.
int dos_change_directory(const std::string& path);
// Enters an entry of the current directory by its exact real name, as a walk
// found it; a symbolic link is refused, so a walk never leaves its tree.
// 0 or -1. ".." (through dos_change_directory) goes back up.
int dos_enter_subdirectory(const std::string& name);

// A walk's moves by a found name: into that subdirectory of the current
// directory and back up. The walk reads through the directories it holds
// open; these keep the current directory, and so its texts, where it is.
void dos_walk_down(const std::string& name);
void dos_walk_up();

// Bytes available to the user on the file system of the drive's current
// directory, 64-bit. 0, or DOS_INVALID_DRIVE.
int dos_free_space(int drive, std::uint64_t& bytes);
// The same for the file system holding a directory given as a DOS path. 0, or
// a DOS error code.
int dos_path_free_space(const std::string& path, std::uint64_t& bytes);
