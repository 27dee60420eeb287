/*
 * Checks the replaceable host clock: that the real one reads local time, that a substitute can be
 * installed and removed, and that setting the clock without rights is refused with a reason. The
 * refusal test must never change the machine's clock, so it forks a child, drops its privileges
 * and calls the setters only after the kernel reports the capability gone. The child sends its
 * findings through a pipe and its verdict as an exit status, which the parent turns into a pass, a
 * failure or a skip.
 */
#include "platform/host/host_clock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace {

// The position of CAP_SYS_TIME in the kernel's capability mask; may_set_clock() shifts right by
// this much and tests the lowest bit.
constexpr unsigned CAP_SYS_TIME_BIT = 25;
// Exit statuses of the forked child. The third is kept apart from failure so that the parent can
// skip the test instead of failing it.
constexpr int CHILD_PASSED = 0, CHILD_FAILED = 1, CHILD_CANNOT_DROP = 77;
constexpr uid_t NOBODY = 65534;

// The effective capability set of this process, as the kernel reports it.
std::optional<unsigned long long> effective_capabilities() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The prefix is 7 characters long; stoull skips the tab after it and reads the mask as
        // hexadecimal.
        if (line.rfind("CapEff:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    }
    return std::nullopt;
}

bool may_set_clock() {
    const auto caps = effective_capabilities();
    // An unreadable capability set counts as being able to set the clock, so doubt leads to a
    // skipped test and not to a changed clock.
    return !caps || (*caps >> CAP_SYS_TIME_BIT & 1) != 0;
}

TEST(HostClock, real_clock_reads_the_local_time_of_this_machine) {
    set_host_clock(nullptr);
    const time_t before = time(nullptr);
    const LocalTime now = host_clock().now();
    const time_t after = time(nullptr);

    tm shown{};
    shown.tm_year = now.year - 1900;
    shown.tm_mon = now.month - 1;
    shown.tm_mday = now.day;
    shown.tm_hour = now.hours;
    shown.tm_min = now.minutes;
    shown.tm_sec = now.seconds;
    // A negative value lets mktime work out whether daylight saving applies; a fixed 0 or 1 could
    // shift the result by an hour.
    shown.tm_isdst = -1;
    const time_t moment = mktime(&shown);
    EXPECT_GE(moment, before - 1) << "local time read as " << now.year << "-" << now.month << "-"
                                  << now.day << " " << now.hours << ":" << now.minutes << ":"
                                  << now.seconds;
    EXPECT_LE(moment, after + 1);
    // mktime also fills in tm_wday from the date, which gives an independent weekday to compare
    // with.
    EXPECT_EQ(now.weekday, shown.tm_wday) << "0 is Sunday";
    EXPECT_GE(now.hundredths, 0);
    EXPECT_LE(now.hundredths, 99);
}

TEST(HostClock, installed_clock_stands_in_for_the_real_one_until_removed) {
    struct Fixed : HostClock {
        LocalTime now() override { return {1992, 6, 9, 2, 23, 16, 42, 0}; }
        int set_time(int, int, int, int, std::string&) override { return CLOCK_SET; }
        int set_date(int, int, int, std::string&) override { return CLOCK_SET; }
    } fixed;
    set_host_clock(&fixed);
    EXPECT_EQ(&host_clock(), &fixed);
    EXPECT_EQ(host_clock().now().year, 1992);
    set_host_clock(nullptr);
    EXPECT_NE(&host_clock(), &fixed);
}

// Runs in a child that has been proved unable to set the clock, so no bug
// here can change it. Returns what went wrong, "" when nothing did.
std::string real_clock_refusals() {
    std::string failures;
    const auto expect = [&](const char* what, int got, int wanted, const std::string& reason,
                            const char* wanted_reason) {
        // A null wanted_reason means that only the result code matters and the wording is left
        // open.
        if (got != wanted || (wanted_reason && reason != wanted_reason)) {
            failures += std::string(what) + ": " + std::to_string(got) + " \"" + reason +
                        "\" instead of " + std::to_string(wanted) + "\n";
        }
    };
    const LocalTime now = host_clock().now();
    const char* const rights = "Only an administrator may set the clock.";
    std::string reason;
    expect("the time as it is",
           host_clock().set_time(now.hours, now.minutes, now.seconds, 0, reason),
           CLOCK_NOT_PERMITTED, reason, rights);
    reason.clear();
    expect("the date as it is", host_clock().set_date(now.year, now.month, now.day, reason),
           CLOCK_NOT_PERMITTED, reason, rights);
    reason.clear();
    // Impossible values give CLOCK_REFUSED even in a process without rights, so they are told
    // apart from CLOCK_NOT_PERMITTED.
    expect("hour 25", host_clock().set_time(25, 0, 0, 0, reason), CLOCK_REFUSED, reason, nullptr);
    expect("30 February", host_clock().set_date(2023, 2, 30, reason), CLOCK_REFUSED, reason,
           nullptr);
    return failures;
}

TEST(HostClock, real_clock_says_why_when_the_host_refuses_for_lack_of_rights) {
    set_host_clock(nullptr);
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(channel[0]);
        // Changing every user id away from root drops all capabilities.
        if (may_set_clock() && geteuid() == 0) {
            // The group ids go first: once the user id is no longer root, the process may not
            // change them.
            if (setresgid(NOBODY, NOBODY, NOBODY) != 0 || setresuid(NOBODY, NOBODY, NOBODY) != 0) {
                _exit(CHILD_CANNOT_DROP);
            }
        }
        if (may_set_clock()) _exit(CHILD_CANNOT_DROP);
        const std::string failures = real_clock_refusals();
        if (!failures.empty() && write(channel[1], failures.data(), failures.size()) < 0) {
            _exit(CHILD_FAILED);
        }
        // _exit ends the child without running the parent's exit handlers or flushing its copied
        // output buffers a second time.
        _exit(failures.empty() ? CHILD_PASSED : CHILD_FAILED);
    }
    // The parent must close its own write end, or the read loop below would never see end of file.
    // Reading before waitpid also keeps a child with a long report from blocking on a full pipe.
    close(channel[1]);
    std::string failures;
    char chunk[256];
    for (ssize_t n; (n = read(channel[0], chunk, sizeof chunk)) > 0;)
        failures.append(chunk, n);
    close(channel[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child status " << status;
    if (WEXITSTATUS(status) == CHILD_CANNOT_DROP) {
        GTEST_SKIP() << "cannot prove a process without CAP_SYS_TIME here; the clock is never "
                        "set by a test that could succeed";
    }
    EXPECT_EQ(WEXITSTATUS(status), CHILD_PASSED) << failures;
}

}  // namespace
