#pragma once
// DOS-style file handles over the host's files. Results are 0 or a DOS error
// code.

#include <cstddef>

int dos_write(int handle, const void* data, std::size_t count, std::size_t& written);
int dos_close(int handle);
