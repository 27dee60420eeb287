#pragma once
// The DOS state of drives and directories: a current drive and a current
// directory per drive. Until drive letters are mapped onto host directories,
// there is one drive, C:, at the directory the program was started in.

#include <string>

int dos_current_drive();  // 0 = A
// 0 when the drive exists.
int dos_select_drive(int drive);
// The current directory of the current drive in DOS form, "C:\DIR\SUB".
std::string dos_current_directory();
// 0, or -1 when the directory does not exist.
int dos_change_directory(const std::string& path);
