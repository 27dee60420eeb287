// The real program with worker threads alive: a fault raised in one of them
// ends the program as a fault in its own thread does, the terminal as it was
// found and the crash's own status.

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/file_flows_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* PAINTER_NAME = "dw painter";

// A thread of the process that is neither its first (the run's) nor the
// painter: a worker. 0 when there is none.
pid_t a_worker_of(pid_t process) {
    const fs::path tasks = fs::path("/proc") / std::to_string(process) / "task";
    std::error_code error;
    for (const fs::directory_entry& task : fs::directory_iterator(tasks, error)) {
        const pid_t thread = std::stoi(task.path().filename().string());
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (thread != process && name != PAINTER_NAME) return thread;
    }
    return 0;
}

class WorkerFault : public FileFlows {};

TEST_F(WorkerFault, a_fault_in_a_worker_leaves_the_terminal_as_it_was_found) {
    // ThreadSanitizer runs a crash handler from within its own runtime and
    // keeps a thread of its own: the other builds prove this case.
    if (UNDER_THREAD_SANITIZER) GTEST_SKIP() << "a crash handler under ThreadSanitizer";
    for (int directory = 0; directory < 12; ++directory) {
        const std::string name = "Dir" + std::to_string(directory);
        ASSERT_NO_FATAL_FAILURE(file(c_drive / name / "a.txt", "a"));
        ASSERT_NO_FATAL_FAILURE(file(c_drive / name / "Below" / "b.txt", "b"));
    }
    PtyOptions options = program_on_drives(c_drive, d_drive, home, home);
    options.env["DISKWRANGLER_JOBS"] = "4";
    ASSERT_NO_FATAL_FAILURE(start(options));
    ASSERT_NO_FATAL_FAILURE(copy_to_summary({"n", "i"}));
    // The walk waits at its first file's question, its workers reading ahead.
    ASSERT_NO_FATAL_FAILURE(answer("y", CONFIRM_EACH));
    ASSERT_NO_FATAL_FAILURE(answer("y", COPY_QUESTION));
    pid_t worker = 0;
    ASSERT_TRUE(session->wait_until([&] { return (worker = a_worker_of(session->pid())) != 0; }))
        << "no worker thread\n"
        << session->dump();

    ASSERT_EQ(::syscall(SYS_tgkill, session->pid(), worker, SIGSEGV), 0);
    EXPECT_EQ(session->wait_exit(), ExitStatus::signalled(SIGSEGV)) << session->dump();
    EXPECT_EQ(session->restore_problems(), "") << session->dump();
    EXPECT_EQ(names_in(d_drive), std::vector<std::string>{}) << "nothing copied, nothing left";
}

}  // namespace
