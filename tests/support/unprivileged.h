#pragma once
// Runs a test body as a user whom permission bits keep out, even when the tests
// themselves run as root.

#include <gtest/gtest.h>

#include <sys/types.h>

#include <functional>
#include <string>

// The user id and group id a child drops to when the tests run as root
// (nobody/nogroup, 65534), or the current ids otherwise.
uid_t unprivileged_uid();
gid_t unprivileged_gid();

// Runs body in a forked child that, when the process is root, first drops every
// privilege to the unprivileged user. The child prints its own failures and
// passes them back; the result fails when any assertion failed, or the body
// threw, crashed or ended the child before it finished.
// The child works on a copy of memory: what it changes, fixture members too,
// stays there.
::testing::AssertionResult run_unprivileged(const std::function<void()>& body);

// Makes a path (a test's temporary tree) reachable and owned by the unprivileged
// user: chown -R when root, nothing otherwise. Links are not followed. Returns
// false on failure.
bool hand_to_unprivileged(const std::string& path);
