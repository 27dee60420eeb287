/*
 * Tests the worker helpers: the signal setup a thread starts with, the stopping of workers when
 * the program ends, the shared allowance of file descriptors and the parsing of the job count. The
 * allowance and the list of stops belong to the process, not to a test, so the tests hand back
 * what they take and let their stops go out of scope.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <string>
#include <vector>

#include "platform/base/program_end.h"
#include "platform/base/workers.h"

namespace {

TEST(WorkerThreadsTest, a_worker_takes_no_outside_signal_and_keeps_its_faults) {
    sigset_t seen;
    stack_t crash_stack{};
    std::thread worker = start_worker([&] {
        // With a null new set, pthread_sigmask changes nothing and just reports the calling
        // thread's mask. sigaltstack works the same way, so both must be called inside the worker.
        pthread_sigmask(SIG_BLOCK, nullptr, &seen);
        sigaltstack(nullptr, &crash_stack);
    });
    // Joining first makes the worker's writes to seen and crash_stack complete before they are
    // read here.
    worker.join();
    for (const int outside : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCONT, SIGTSTP, SIGCHLD,
                              SIGPIPE, SIGALRM, SIGUSR1})
        EXPECT_TRUE(sigismember(&seen, outside)) << outside;
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP})
        EXPECT_FALSE(sigismember(&seen, fault)) << fault;
    // A stack overflow in a worker still has a stack for the crash handler.
    EXPECT_FALSE(crash_stack.ss_flags & SS_DISABLE);
    EXPECT_GT(crash_stack.ss_size, 0u);
    // The starting thread's own mask is as it was.
    sigset_t own;
    pthread_sigmask(SIG_BLOCK, nullptr, &own);
    EXPECT_FALSE(sigismember(&own, SIGUSR1));
}

TEST(WorkerThreadsTest, the_programs_end_stops_every_worker_last_started_first) {
    std::vector<std::string> stopped;
    {
        const WorkerStop walks([&] { stopped.push_back("walks"); });
        const WorkerStop copies([&] { stopped.push_back("copies"); });
        // end_program leaves by throwing, so the stops run while both WorkerStop objects still
        // exist. Their destructors then follow at the end of the block and must not call the stops
        // again.
        EXPECT_THROW(end_program(0), ProgramEnd);
    }
    EXPECT_EQ(stopped, (std::vector<std::string>{"copies", "walks"}));
    // Gone with their owners: nothing is stopped twice.
    workers_stop_all();
    EXPECT_EQ(stopped.size(), 2u);
}

TEST(WorkerThreadsTest, work_ahead_never_takes_more_descriptors_than_its_share) {
    set_descriptors_ahead_limit(3);
    const int before = descriptors_ahead_taken();
    ASSERT_EQ(before, 0);
    EXPECT_TRUE(descriptors_ahead_take(2));
    // Two of three are taken, and two more would make four. The refusal takes nothing, not even a
    // part, which is why the single one asked for next still fits.
    EXPECT_FALSE(descriptors_ahead_take(2));
    EXPECT_TRUE(descriptors_ahead_take(1));
    EXPECT_FALSE(descriptors_ahead_take(1));
    descriptors_ahead_give(3);
    EXPECT_EQ(descriptors_ahead_taken(), 0);
    // Zero does not mean an allowance of none: the limit read afterwards is above the 3 set
    // earlier.
    set_descriptors_ahead_limit(0);
    EXPECT_GT(descriptors_ahead_limit(), 3);
}

struct JobsCase {
    const char* value;
    int jobs;  // -1: refused
};

TEST(WorkerThreadsTest, a_job_count_is_a_whole_number_from_one_to_sixty_four) {
    const JobsCase cases[] = {{"1", 1},   {"8", 8},    {"64", 64},         {"0", -1},  {"65", -1},
                              {"-1", -1}, {"", -1},    {" 4", -1},         {"4 ", -1}, {"4x", -1},
                              {"+4", -1}, {"2.5", -1}, {"99999999999", -1}};
    for (const JobsCase& row : cases) {
        std::string error;
        EXPECT_EQ(worker_jobs_parse(row.value, error), row.jobs) << '"' << row.value << '"';
        if (row.jobs < 0) {
            // The message has to name the environment variable, so that the user knows which
            // setting was refused.
            EXPECT_NE(error.find("DISKWRANGLER_JOBS"), std::string::npos) << error;
        }
    }
    std::string error;
    // A null value stands for an unset variable and gives a default instead of an error, held
    // between 1 and the usable CPUs.
    const int unset = worker_jobs_parse(nullptr, error);
    EXPECT_GE(unset, 1);
    EXPECT_LE(unset, usable_cpus());
}

}  // namespace
