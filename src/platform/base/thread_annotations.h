#pragma once
// Clang's thread-safety annotations and a mutex that carries them: data two
// threads share is marked with the lock that guards it, and a clang build
// (-Wthread-safety) refuses a use without it. Other compilers see nothing.

#include <mutex>

#if defined(__clang__)
#define DW_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define DW_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(name) DW_THREAD_ATTRIBUTE(capability(name))
#define SCOPED_CAPABILITY DW_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(lock) DW_THREAD_ATTRIBUTE(guarded_by(lock))
#define PT_GUARDED_BY(lock) DW_THREAD_ATTRIBUTE(pt_guarded_by(lock))
#define REQUIRES(...) DW_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) DW_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) DW_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) DW_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS DW_THREAD_ATTRIBUTE(no_thread_safety_analysis)

// A std::mutex the analysis knows. It is also BasicLockable, so a
// std::condition_variable_any waits on it directly.
class CAPABILITY("mutex") Mutex {
  public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }

  private:
    std::mutex mutex_;
};

// Holds a Mutex for its scope.
class SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() RELEASE() { mutex_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

  private:
    Mutex& mutex_;
};
