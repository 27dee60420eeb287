#pragma once
// What a copy keeps of the file it replaces: who owns it, who else may read
// and write it (its mode and access ACL) and its extended attributes. A copy
// is a new file, so all of this is given to it before it takes the name; a
// copy never changes who may use a file that was there, and where it cannot
// give something it is refused.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct KeptAccess {
    unsigned uid = 0;
    unsigned gid = 0;
    // The copy's permission bits: the old file's, group and others' read
    // taken away where the source lacks it.
    unsigned mode = 0;
    // The access ACL as the host stores it, its mask and other entries (or
    // group entry, without a mask) already taken from mode; empty for none.
    std::string acl;
    // Name and value of each extended attribute carried.
    std::vector<std::pair<std::string, std::string>> attributes;
};

// The mode a copy of a source with source_mode gets over a file of old_mode.
unsigned kept_mode(unsigned old_mode, unsigned source_mode);

// What the file under the name in the directory keeps, provided it is still
// the inode looked at before: 0, or an errno (ESTALE when it is another file).
int kept_access_read(int directory_fd, const std::string& name, std::uint64_t inode,
                     unsigned source_mode, KeptAccess& kept);

// Gives all of it to the new file open at fd, which fstat found as made:
// false when a part could not be given and the file does not show it already.
bool kept_access_give(int fd, const struct stat& made, const KeptAccess& kept);
