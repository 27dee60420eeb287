#include "platform/base/workers.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// More threads than this buy a walk or a copy nothing measurable here: the
// run's own thread, which draws and logs every file, is then the bound.
constexpr int DEFAULT_JOBS_MAX = 8;
// With fewer CPUs one worker cannot keep ahead of the walk, which then
// waits for it where it would have read the directory itself sooner
// (search_bench --sweep: two jobs took 1.17 times one job's time, three
// 0.64 times): the run's thread works alone.
constexpr int DEFAULT_JOBS_MIN_CPUS = 3;

// Descriptors the run's thread keeps for itself beyond what work ahead may
// take: its held directories, the log, a copy's two files, the terminal.
constexpr int DESCRIPTORS_KEPT = 64;
constexpr int DESCRIPTORS_AHEAD_MAX = 512;

std::atomic<int> jobs{1};

struct Stops {
    std::mutex lock;
    std::vector<WorkerStop*> registered;
};
Stops& stops() {
    static Stops own;
    return own;
}

std::atomic<int> descriptors_taken{0};
std::atomic<int> descriptors_limit_set{0};
std::atomic<int> descriptors_limit_host{-1};

int descriptors_limit_of_host() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    const rlim_t soft = limit.rlim_cur;
    if (soft == RLIM_INFINITY) return DESCRIPTORS_AHEAD_MAX;
    if (soft <= static_cast<rlim_t>(DESCRIPTORS_KEPT)) return 0;
    return static_cast<int>(std::min<rlim_t>((soft - DESCRIPTORS_KEPT) / 2, DESCRIPTORS_AHEAD_MAX));
}

// The cgroup (v2) quota of this process in whole CPUs, 0 when it has none.
int cgroup_cpus() {
    std::ifstream membership("/proc/self/cgroup");
    std::string line, path;
    while (std::getline(membership, line)) {
        if (line.rfind("0::", 0) == 0) path = line.substr(3);
    }
    if (path.empty()) return 0;
    std::ifstream limit("/sys/fs/cgroup" + path + "/cpu.max");
    std::string quota;
    long long period = 0;
    if (!(limit >> quota >> period) || quota == "max" || period <= 0) return 0;
    long long amount = 0;
    const auto [end, error] = std::from_chars(quota.data(), quota.data() + quota.size(), amount);
    if (error != std::errc{} || end != quota.data() + quota.size() || amount <= 0) return 0;
    return static_cast<int>(std::max<long long>(1, (amount + period - 1) / period));
}

}  // namespace

int worker_jobs() {
    return jobs.load(std::memory_order_relaxed);
}

void set_worker_jobs(int count) {
    jobs.store(std::clamp(count, 1, WORKER_JOBS_MAX), std::memory_order_relaxed);
}

int usable_cpus() {
    int cpus = 1;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = std::max(1, CPU_COUNT(&set));
    if (const int quota = cgroup_cpus(); quota > 0) cpus = std::min(cpus, quota);
    return cpus;
}

int worker_jobs_parse(const char* value, std::string& error) {
    if (!value) {
        const int cpus = usable_cpus();
        return cpus < DEFAULT_JOBS_MIN_CPUS ? 1 : std::min(cpus, DEFAULT_JOBS_MAX);
    }
    const std::string_view text(value);
    int count = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (text.empty() || failure != std::errc{} || end != text.data() + text.size() || count < 1 ||
        count > WORKER_JOBS_MAX) {
        error = std::string(WORKER_JOBS_VARIABLE) + "='" + std::string(text) +
                "' is not a whole number from 1 to " + std::to_string(WORKER_JOBS_MAX);
        return -1;
    }
    return count;
}

int worker_jobs_from_environment(std::string& error) {
    return worker_jobs_parse(std::getenv(WORKER_JOBS_VARIABLE), error);
}

namespace {

constexpr std::size_t CRASH_STACK_BYTES = 64 * 1024;

// A fault in a worker (its own stack overflowing among them) still reaches
// the crash handler, which restores the terminal: it needs a stack of its own.
class CrashStack {
  public:
    CrashStack() : memory_(CRASH_STACK_BYTES) {
        stack_t stack{};
        stack.ss_sp = memory_.data();
        stack.ss_size = memory_.size();
        sigaltstack(&stack, nullptr);
    }
    ~CrashStack() {
        stack_t none{};
        none.ss_flags = SS_DISABLE;
        sigaltstack(&none, nullptr);
    }
    CrashStack(const CrashStack&) = delete;
    CrashStack& operator=(const CrashStack&) = delete;

  private:
    std::vector<char> memory_;
};

}  // namespace

std::thread start_worker(std::function<void()> body) {
    // Faults stay deliverable where they happen; everything else is the run's thread's.
    sigset_t held;
    sigfillset(&held);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP})
        sigdelset(&held, fault);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &held, &previous);
    std::thread worker;
    try {
        worker = std::thread([body = std::move(body)] {
            const CrashStack crash_stack;
            body();
        });
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return worker;
}

WorkerStop::WorkerStop(std::function<void()> stop) : stop_(std::move(stop)) {
    const std::lock_guard guard(stops().lock);
    stops().registered.push_back(this);
}

WorkerStop::~WorkerStop() {
    const std::lock_guard guard(stops().lock);
    std::erase(stops().registered, this);
}

void workers_stop_all() {
    std::vector<WorkerStop*> registered;
    {
        const std::lock_guard guard(stops().lock);
        registered = stops().registered;
    }
    for (auto stop = registered.rbegin(); stop != registered.rend(); ++stop)
        (*stop)->stop_();
}

void descriptors_ahead_refresh() {
    descriptors_limit_host.store(descriptors_limit_of_host(), std::memory_order_relaxed);
}

int descriptors_ahead_limit() {
    const int set = descriptors_limit_set.load(std::memory_order_relaxed);
    int host = descriptors_limit_host.load(std::memory_order_relaxed);
    if (host < 0) {
        descriptors_ahead_refresh();
        host = descriptors_limit_host.load(std::memory_order_relaxed);
    }
    return set > 0 ? std::min(set, host) : host;
}

bool descriptors_ahead_take(int count) {
    const int limit = descriptors_ahead_limit();
    int taken = descriptors_taken.load(std::memory_order_relaxed);
    do {
        if (taken + count > limit) return false;
    } while (
        !descriptors_taken.compare_exchange_weak(taken, taken + count, std::memory_order_relaxed));
    return true;
}

void descriptors_ahead_give(int count) {
    descriptors_taken.fetch_sub(count, std::memory_order_relaxed);
}

int descriptors_ahead_taken() {
    return descriptors_taken.load(std::memory_order_relaxed);
}

void set_descriptors_ahead_limit(int limit) {
    descriptors_limit_set.store(limit, std::memory_order_relaxed);
}
