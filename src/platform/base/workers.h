#pragma once
// Worker threads that work ahead of the run's thread: what the user sees and
// what the log holds stays the run's thread's own, in order; a worker only
// prepares what the run's thread may take when it gets there. Workers take no
// signal from outside (the run's thread handles those as before); a fault in
// a worker is handled where it happens. Every owner of workers stops and
// joins them before the program's state is reset and before the program ends.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

inline constexpr int WORKER_JOBS_MAX = 64;
// The environment variable that sets the number of threads a run works with.
inline constexpr const char* WORKER_JOBS_VARIABLE = "DISKWRANGLER_JOBS";

// The number of threads a run works with, the run's own among them: 1 is the
// run's thread alone. Set from the environment at start; tests set it.
int worker_jobs();
void set_worker_jobs(int jobs);
// The value of DISKWRANGLER_JOBS (null when unset) as a job count: a whole
// number from 1 to WORKER_JOBS_MAX, or, unset, the default for the CPUs this
// process may use (1 below three of them, else as many, at most 8). -1 with a message for the user
// when it is no such number.
int worker_jobs_parse(const char* value, std::string& error);
// worker_jobs_parse of this process's DISKWRANGLER_JOBS.
int worker_jobs_from_environment(std::string& error);
// The CPUs this process may run on: its affinity and its cgroup's quota.
int usable_cpus();

// A thread started with every asynchronous signal blocked.
std::thread start_worker(std::function<void()> body);

// Whatever keeps workers registers a stop: it makes them finish and joins
// them. Called in the reverse order of registering.
class WorkerStop {
  public:
    explicit WorkerStop(std::function<void()> stop);
    ~WorkerStop();
    WorkerStop(const WorkerStop&) = delete;
    WorkerStop& operator=(const WorkerStop&) = delete;

  private:
    std::function<void()> stop_;
    friend void workers_stop_all();
};
// Stops and joins every worker there is: before a reset, before the program's end.
void workers_stop_all();

// Descriptors that work ahead may hold at once, shared by every kind of it,
// well inside the open-file limit: the run's thread needs none of it to go
// on, so work ahead waits for a share rather than take the last descriptors.
// True when count were granted.
bool descriptors_ahead_take(int count);
void descriptors_ahead_give(int count);
// The whole share, and what is out now (for tests).
int descriptors_ahead_limit();
int descriptors_ahead_taken();
// Reads the open-file limit again (after it was raised or lowered).
void descriptors_ahead_refresh();
// For tests: the share at most this many (0 puts back the program's own).
void set_descriptors_ahead_limit(int limit);
