#pragma once
// Who the program runs as, for what DOS calls read-only: a file this user may
// not write is read-only to them, whatever its owner's bits say.

#include <sys/stat.h>

// Read-only (01h): no owner write bit, or no write bit for this user by the
// owner, group and other bits the kernel would apply. Root sees only the
// owner write bit.
bool host_read_only(const struct stat& info);
