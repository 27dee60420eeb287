/*
 * Decides whether a file counts as read-only from its mode bits and the ids this process runs
 * with. The ids are read on first use and kept until a fork.
 */
#include "platform/base/host_user.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

constexpr uid_t ROOT_UID = 0;

struct HostUser {
    bool known = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};
HostUser user;

// A forked child may change its ids before it looks at a file.
void forget_user() {
    user = HostUser{};
}

const HostUser& this_user() {
    static std::once_flag registered;
    // Only the child handler is given, so the parent keeps its ids and a child reads its own
    // afresh.
    std::call_once(registered, [] { ::pthread_atfork(nullptr, nullptr, forget_user); });
    if (user.known) return user;
    user.uid = ::geteuid();
    user.gid = ::getegid();
    const int count = ::getgroups(0, nullptr);
    user.groups.assign(static_cast<std::size_t>(std::max(count, 0)), 0);
    // If the list cannot be read in full, only the effective group counts.
    if (count > 0 && ::getgroups(count, user.groups.data()) != count) user.groups.clear();
    user.known = true;
    return user;
}

bool in_group(const HostUser& who, gid_t gid) {
    return who.gid == gid ||
           std::find(who.groups.begin(), who.groups.end(), gid) != who.groups.end();
}

}  // namespace

bool host_read_only(const struct stat& info) {
    if ((info.st_mode & S_IWUSR) == 0) return true;
    const HostUser& who = this_user();
    // The kernel takes the first class that fits, owner, group or other.
    if (who.uid == ROOT_UID || info.st_uid == who.uid) return false;
    // The group bits alone decide for a member: mode 0606 is read-only to them though others may
    // write.
    if (in_group(who, info.st_gid)) return (info.st_mode & S_IWGRP) == 0;
    return (info.st_mode & S_IWOTH) == 0;
}
