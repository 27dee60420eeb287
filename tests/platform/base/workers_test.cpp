/*
 * Tests the job count, worker signals, stop order and descriptor share, including how they follow
 * the limits the system puts on the process. Tests that change CPU affinity or the open file limit
 * do so in a forked child, which returns its finding as an exit status. The rest run in the test
 * process, where the descriptor share is global and has to be given back and reset.
 */
#include "platform/base/workers.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/program_end.h"

namespace {

TEST(WorkersTest, a_job_count_is_a_whole_number_from_1_to_64_and_nothing_else) {
    struct Case {
        const char* value;
        int jobs;  // -1: refused
    };
    const Case cases[] = {
        {"1", 1},   {"2", 2},     {"64", 64},  {"08", 8},           {"0", -1},  {"65", -1},
        {"", -1},   {"four", -1}, {"4x", -1},  {"-1", -1},          {"+4", -1}, {" 4", -1},
        {"4 ", -1}, {"1.5", -1},  {"1e1", -1}, {"99999999999", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.value + "'");
        std::string error;
        EXPECT_EQ(worker_jobs_parse(c.value, error), c.jobs);
        if (c.jobs < 0) {
            // The whole message is compared, with the refused value quoted as it was given, so
            // that stray spaces such as those in " 4" can be seen.
            EXPECT_EQ(error, std::string("DISKWRANGLER_JOBS='") + c.value +
                                 "' is not a whole number from 1 to 64");
        } else {
            EXPECT_EQ(error, "");
        }
    }
}

// In a child, so that the test's own affinity stays.
int in_child(const std::function<int()>& body) {
    const pid_t child = ::fork();
    // _exit ends the child at once, without running the test program's exit handlers or flushing
    // output buffers copied from the parent, which would otherwise be printed twice.
    if (child == 0) ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal has no exit status, so -1 is returned, which no exit status can
    // equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WorkersTest, the_default_follows_the_cpus_the_process_may_use_not_the_machine) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    }
    // (CPUs allowed, the default): one worker beside the run's thread buys nothing.
    const std::pair<std::size_t, int> cases[] = {{1, 1}, {2, 1}, {3, 3}, {9, 8}};
    for (const auto& each : cases) {
        const std::size_t count = each.first;
        // A machine with fewer CPUs can't set up this case, so it is passed over without failing.
        if (cpus.size() < count) continue;
        SCOPED_TRACE(count);
        const int answer = in_child([&] {
            cpu_set_t fewer;
            CPU_ZERO(&fewer);
            // The CPUs are picked from the allowed list, not numbered from 0, because the allowed
            // numbers may have gaps and the process can't move to a CPU outside them.
            for (std::size_t i = 0; i < count; ++i)
                CPU_SET(cpus[i], &fewer);
            // 100 and 101 report a failed setup. Both are above the largest job count of 64, so
            // they can't be taken for an answer, and they fit in an exit status.
            if (::sched_setaffinity(0, sizeof fewer, &fewer) != 0) return 100;
            std::string error;
            if (usable_cpus() != static_cast<int>(count)) return 101;
            return worker_jobs_parse(nullptr, error);
        });
        EXPECT_EQ(answer, each.second);
    }
    std::string error;
    const int jobs = worker_jobs_parse(nullptr, error);
    EXPECT_GE(jobs, 1);
    EXPECT_LE(jobs, usable_cpus());
    EXPECT_LE(usable_cpus(), static_cast<int>(cpus.size()));
}

TEST(WorkersTest, a_worker_takes_no_signal_from_outside_but_its_own_faults) {
    sigset_t seen;
    // The set starts empty, so if the worker never filled it in, the checks for blocked signals
    // would fail instead of reading an undefined value.
    sigemptyset(&seen);
    stack_t crash_stack{};
    std::thread worker = start_worker([&] {
        pthread_sigmask(SIG_BLOCK, nullptr, &seen);
        sigaltstack(nullptr, &crash_stack);
    });
    worker.join();
    for (const int outside : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCHLD, SIGALRM})
        EXPECT_TRUE(sigismember(&seen, outside)) << outside;
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        EXPECT_FALSE(sigismember(&seen, fault)) << fault;
    // A stack overflow in a worker still leaves the crash handler a stack.
    EXPECT_FALSE(crash_stack.ss_flags & SS_DISABLE);
    EXPECT_GT(crash_stack.ss_size, 0u);
    sigset_t own;
    pthread_sigmask(SIG_BLOCK, nullptr, &own);
    // A new thread inherits its creator's mask, so signals may be blocked around the start. The
    // starting thread must end up with SIGTERM open, or it would no longer react to it.
    EXPECT_FALSE(sigismember(&own, SIGTERM)) << "the starting thread's mask is its own again";
}

TEST(WorkersTest, the_programs_end_stops_every_worker_last_started_first) {
    std::vector<std::string> stopped;
    {
        const WorkerStop walks([&] { stopped.push_back("walks"); });
        const WorkerStop copies([&] { stopped.push_back("copies"); });
        EXPECT_THROW(end_program(0), ProgramEnd);
    }
    // Last started comes first, as with destructors. The entries are made by end_program, before
    // the block's end destroys the two objects.
    EXPECT_EQ(stopped, (std::vector<std::string>{"copies", "walks"}));
    // Gone with their owners: nothing is stopped twice.
    workers_stop_all();
    EXPECT_EQ(stopped.size(), 2u);
}

TEST(WorkersTest, the_descriptor_share_is_never_overdrawn_and_keeps_clear_of_a_low_limit) {
    set_descriptors_ahead_limit(3);
    EXPECT_TRUE(descriptors_ahead_take(2));
    // The share is checked as a whole: 2 + 2 exceeds 3, so nothing is taken, and the next request
    // for 1 brings the total to exactly 3.
    EXPECT_FALSE(descriptors_ahead_take(2));
    EXPECT_TRUE(descriptors_ahead_take(1));
    EXPECT_EQ(descriptors_ahead_taken(), 3);
    descriptors_ahead_give(3);
    EXPECT_EQ(descriptors_ahead_taken(), 0);
    set_descriptors_ahead_limit(0);

    // At 64 open files the run's thread keeps every one.
    const int share_at_64 = in_child([] {
        // Both the soft and the hard limit drop to 64. An ordinary process can't raise its hard
        // limit again, so this has to happen in a child.
        const rlimit low{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return 100;
        descriptors_ahead_refresh();
        return descriptors_ahead_limit();
    });
    EXPECT_EQ(share_at_64, 0);
    // The child's refresh changed its own copy of the share. This one works the share out again in
    // the test process, whose open file limit was not touched.
    descriptors_ahead_refresh();
}

}  // namespace
