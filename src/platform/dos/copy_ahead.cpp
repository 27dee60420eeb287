#include "platform/dos/copy_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/thread_annotations.h"
#include "platform/base/workers.h"
#include "platform/dos/dos_copy.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_find.h"
#include "platform/dos/dos_host.h"

namespace {

// Far enough ahead that the run's thread never waits on a small file, near
// enough that a user's ESC or a key wait throws little away.
constexpr int AHEAD_COUNT = 64;
constexpr std::uint64_t AHEAD_BYTES = 64ull << 20;
// As the copy engine's budget: below this much free space every file reads it.
constexpr std::uint64_t SPACE_MARGIN = 64ull << 20;
constexpr std::uint64_t SPACE_MARGIN_PER_CENT = 100;
constexpr auto SHARE_RETRY = std::chrono::milliseconds(2);
constexpr std::size_t LISTING_BYTES = 32 * 1024;
// The descriptors a copy holds: its source and its nameless file.
constexpr int COPY_DESCRIPTORS = 2;
constexpr std::size_t CLAIM_COUNT = 4;
// Measured on ext4 with 15 CPUs, 20,000 files of 4 KB (copy_menus_bench):
// two workers take the opens and the data off the run's thread (0.82 times
// cp -r, one worker 0.86); more only contend, with each other and with the
// run's links, for the locks of the one target (three 1.04, seven 1.47).
constexpr int COPY_WORKERS_MAX = 2;

enum class Step { queued, working, ready, failed, gone };

struct Item {
    std::string name;
    Step step = Step::queued;
    bool abandoned = false;  // dropped while a worker had it in hand
    PreparedCopy copy;
    std::uint64_t charge = 0;
};

void close_copy(PreparedCopy& copy) {
    if (copy.copy >= 0) ::close(copy.copy);
    if (copy.source >= 0) ::close(copy.source);
    if (copy.copy >= 0 || copy.source >= 0) descriptors_ahead_give(COPY_DESCRIPTORS);
    copy.copy = copy.source = -1;
}

// One directory's files, in the order the run takes them.
struct Batch {
    const void* key = nullptr;  // the run's handle of the directory, only compared
    int fd = -1;                // a reading descriptor of the batch's own
    std::string pattern;
    std::string after;
    bool listing = false;
    bool listed = false;
    std::vector<Item> items;
    std::size_t next = 0;    // the first a worker may start
    std::size_t cursor = 0;  // the run's place
    Batch() = default;
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch() {
        if (fd < 0) return;
        ::close(fd);
        descriptors_ahead_give(1);
    }
};

// The target's free space as last read, and how many files and bytes may
// go by before it is read again.
struct SpaceSeen {
    std::uint64_t free = 0;
    std::uint64_t margin = 0;
    std::uint64_t block = 0;
    int uses = 0;
    std::uint64_t bytes = 0;  // charged since
};
constexpr int SPACE_READ_EVERY = 64;

bool read_space(int target, SpaceSeen& seen) {
    struct statvfs space {};
    if (::fstatvfs(target, &space) != 0) return false;
    const std::uint64_t unit = space.f_frsize;
    seen.free = static_cast<std::uint64_t>(space.f_bavail) * unit;
    seen.margin = std::max(
        SPACE_MARGIN, static_cast<std::uint64_t>(space.f_blocks) * unit / SPACE_MARGIN_PER_CENT);
    seen.block = space.f_bsize;
    seen.uses = SPACE_READ_EVERY;
    seen.bytes = 0;
    return true;
}

void copy_ahead_stop_quietly();

struct Pool {
    Mutex lock;
    std::condition_variable_any wake;      // for the workers
    std::condition_variable_any finished;  // for the run's thread
    bool stopping GUARDED_BY(lock) = false;
    bool paused GUARDED_BY(lock) = false;
    int in_flight GUARDED_BY(lock) = 0;
    int ahead GUARDED_BY(lock) = 0;  // in hand or ready
    // Workers asleep with the queue full; the run's thread waiting for one.
    int sleepers GUARDED_BY(lock) = 0;
    bool run_waiting GUARDED_BY(lock) = false;
    // The bytes the copies ahead may take, asked for without the lock.
    std::atomic<std::uint64_t> reserved{0};
    std::shared_ptr<Batch> batch GUARDED_BY(lock);
    // The run's thread's own.
    std::vector<std::thread> threads;
    int holding = -1;               // the copy the run's thread took and has not named
    const void* offered = nullptr;  // the batch's key, as the run's thread set it
    bool holding_cloned = false;
    // Set before the workers start, given back after they are joined.
    int target = -1;
    Mutex space_lock;
    SpaceSeen space GUARDED_BY(space_lock);
    std::atomic<bool> clone_unsupported{false};
    std::atomic<bool> nameless_unsupported{false};
    std::atomic<std::uint64_t> prepared{0};
    std::atomic<std::uint64_t> named{0};
    WorkerStop stop{[] { copy_ahead_stop_quietly(); }};
    ~Pool() { copy_ahead_stop_quietly(); }
};

Pool& pool() {
    static Pool own;
    return own;
}

// What the worker's listing keeps: the regular files (or those of a kind the
// listing does not tell) that the pattern matches, not hidden.
std::vector<std::string> list_names(int fd, const std::string& pattern) {
    std::vector<std::string> names;
    if (fd < 0 || ::lseek(fd, 0, SEEK_SET) != 0) return names;
    std::vector<char> buffer(LISTING_BYTES);
    for (;;) {
        const long got = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
        if (got <= 0) break;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
            at += entry->d_reclen;
            const std::string_view name = entry->d_name;
            if (name.empty() || name[0] == '.') continue;
            if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
            if (!dos_pattern_matches(pattern, name)) continue;
            names.emplace_back(name);
        }
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return ascii_name_less(a, b); });
    return names;
}

std::uint64_t charge_of(std::uint64_t size, std::uint64_t block) {
    block = std::max<std::uint64_t>(block, 1);
    return (size / block + (size % block != 0) + 1) * block;
}

bool clone_refused_for_good(int error) {
    return error == EOPNOTSUPP || error == ENOTTY || error == ENOSYS || error == EXDEV;
}

// The copy's data and time, into the nameless file made for it.
bool fill(PreparedCopy& copy, const struct stat& from) {
    Pool& p = pool();
    if (!p.clone_unsupported.load(std::memory_order_relaxed)) {
        if (::ioctl(copy.copy, FICLONE, copy.source) == 0) {
            struct stat made {};
            copy.cloned = ::fstat(copy.copy, &made) == 0 &&
                          static_cast<std::uint64_t>(made.st_size) == copy.size;
            if (!copy.cloned) return false;
        } else if (clone_refused_for_good(errno)) {
            p.clone_unsupported.store(true, std::memory_order_relaxed);
            copy.clone_unsupported = true;
        } else {
            struct stat made {};
            if (::fstat(copy.copy, &made) != 0 || made.st_size != 0) return false;
        }
    }
    if (!copy.cloned && !dos_copy_quietly(copy.source, copy.copy, copy.size)) return false;
    const struct timespec times[2] = {{0, UTIME_OMIT}, from.st_mtim};
    struct stat made {};
    if (::futimens(copy.copy, times) != 0 || ::fstat(copy.copy, &made) != 0) return false;
    copy.made_inode = static_cast<std::uint64_t>(made.st_ino);
    copy.time.seconds = from.st_mtim.tv_sec;
    copy.time.nanoseconds = static_cast<std::int32_t>(from.st_mtim.tv_nsec);
    return true;
}

// Opens the source and makes its copy, with the lock let go meanwhile;
// false leaves nothing open and nothing reserved.
bool prepare(Pool& p, int target, int directory, const std::string& name, PreparedCopy& made,
             std::uint64_t& charged_bytes) EXCLUDES(p.lock) {
    PreparedCopy copy;
    struct stat from {};
    copy.source = ::openat(directory, name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    bool sound = copy.source >= 0 && ::fstat(copy.source, &from) == 0 && S_ISREG(from.st_mode) &&
                 static_cast<std::uint64_t>(from.st_size) < COPY_AHEAD_SIZE_LIMIT &&
                 allocated_bytes(from) >= static_cast<std::uint64_t>(from.st_size);
    std::uint64_t charge = 0;
    SpaceSeen seen;
    // Work ahead stops while the bytes ahead would not fit twice in what is
    // free: read again near that point, and every so many files.
    const auto tight = [&](std::uint64_t reserved) {
        return seen.free <= seen.margin || 2 * (reserved + charge) > seen.free - seen.margin;
    };
    if (sound) {
        copy.device = static_cast<std::uint64_t>(from.st_dev);
        copy.inode = static_cast<std::uint64_t>(from.st_ino);
        copy.size = static_cast<std::uint64_t>(from.st_size);
        const std::uint64_t reserved = p.reserved.load(std::memory_order_relaxed);
        const MutexLock guard(p.space_lock);
        seen = p.space;
        if (seen.uses == 0 || seen.bytes >= AHEAD_BYTES || tight(reserved + AHEAD_BYTES)) {
            sound = read_space(target, seen);
        }
        --seen.uses;
        seen.bytes += copy.size;
        p.space = seen;
        charge = charge_of(copy.size, seen.block);
    }
    std::uint64_t reserved = p.reserved.load(std::memory_order_relaxed);
    do {
        sound = sound && !tight(reserved);
    } while (sound && !p.reserved.compare_exchange_weak(reserved, reserved + charge,
                                                        std::memory_order_relaxed));
    const bool charged = sound;
    if (sound) {
        constexpr mode_t PERMISSION_BITS = 0777, OWNER_READ_WRITE = 0600;
        copy.copy =
            dos_create_nameless(target, (from.st_mode & PERMISSION_BITS) | OWNER_READ_WRITE);
        if (copy.copy < 0 && errno != EMFILE && errno != ENFILE && errno != ENOSPC &&
            errno != EDQUOT) {
            p.nameless_unsupported.store(true, std::memory_order_relaxed);
        }
        sound = copy.copy >= 0 && fill(copy, from);
    }
    if (!sound) {
        if (copy.copy >= 0) ::close(copy.copy);
        if (copy.source >= 0) ::close(copy.source);
        copy.copy = copy.source = -1;
    }
    if (!sound && charged) p.reserved.fetch_sub(charge, std::memory_order_relaxed);
    if (!sound) return false;
    made = copy;
    charged_bytes = charge;
    return true;
}

// Whatever the run's thread no longer wants of an item goes.
void drop_item(Pool& p, Item& item) REQUIRES(p.lock) {
    switch (item.step) {
        case Step::working:
            item.abandoned = true;
            return;
        case Step::ready:
            close_copy(item.copy);
            --p.ahead;
            p.reserved.fetch_sub(item.charge, std::memory_order_relaxed);
            item.charge = 0;
            break;
        case Step::queued:
        case Step::failed:
        case Step::gone:
            break;
    }
    item.step = Step::gone;
}

void drop_batch(Pool& p) REQUIRES(p.lock) {
    if (!p.batch) return;
    for (Item& item : p.batch->items)
        drop_item(p, item);
    p.batch.reset();
    p.wake.notify_all();
}

void list_batch(Pool& p, const std::shared_ptr<Batch>& batch) REQUIRES(p.lock) {
    batch->listing = true;
    const int fd = batch->fd;
    const std::string pattern = batch->pattern;
    p.lock.unlock();
    std::vector<std::string> names = list_names(fd, pattern);
    p.lock.lock();
    // What the run's thread passed meanwhile it does itself.
    const auto passed = std::find_if(names.begin(), names.end(), [&](const std::string& name) {
        return batch->after.empty() || ascii_name_less(batch->after, name);
    });
    batch->items.reserve(static_cast<std::size_t>(names.end() - passed));
    for (auto name = passed; name != names.end(); ++name) {
        batch->items.emplace_back();
        batch->items.back().name = std::move(*name);
    }
    batch->listed = true;
}

// The next item a worker may start, or none.
Item* next_item(Pool& p, Batch& batch) REQUIRES(p.lock) {
    while (batch.next < batch.items.size() && batch.items[batch.next].step != Step::queued)
        ++batch.next;
    if (batch.next == batch.items.size() || p.ahead >= AHEAD_COUNT ||
        p.reserved.load(std::memory_order_relaxed) >= AHEAD_BYTES ||
        batch.next >= batch.cursor + AHEAD_COUNT) {
        return nullptr;
    }
    return &batch.items[batch.next];
}

void work() {
    Pool& p = pool();
    MutexLock guard(p.lock);
    while (!p.stopping) {
        const std::shared_ptr<Batch> batch = p.batch;
        if (p.paused || !batch || p.nameless_unsupported.load(std::memory_order_relaxed)) {
            p.wake.wait(p.lock);
            continue;
        }
        if (!batch->listed) {
            if (batch->listing) {
                p.wake.wait(p.lock);
            } else {
                list_batch(p, batch);
                p.wake.notify_all();
            }
            continue;
        }
        Item* item = next_item(p, *batch);
        if (!item) {
            // Woken only once the run's thread has taken half the queue: a
            // wake a file costs more than the file.
            ++p.sleepers;
            p.wake.wait(p.lock);
            --p.sleepers;
            continue;
        }
        // A few at a time: each taking of the lock is one the run's thread may wait on.
        struct Claimed {
            Item* item;
            std::string name;
            PreparedCopy copy;
            std::uint64_t charge = 0;
            bool made = false;
        };
        std::vector<Claimed> claimed;
        // Work ahead waits for its share rather than take the last descriptors.
        while (item && claimed.size() < CLAIM_COUNT && descriptors_ahead_take(COPY_DESCRIPTORS)) {
            item->step = Step::working;
            ++batch->next;
            ++p.ahead;
            claimed.push_back(Claimed{item, item->name, {}, 0, false});
            item = next_item(p, *batch);
        }
        if (claimed.empty()) {
            p.wake.wait_for(p.lock, SHARE_RETRY);
            continue;
        }
        p.in_flight += static_cast<int>(claimed.size());
        const int target = p.target;
        // The items are listed once: their places stay while the batch lives.
        p.lock.unlock();
        for (Claimed& one : claimed)
            one.made = prepare(p, target, batch->fd, one.name, one.copy, one.charge);
        p.lock.lock();
        p.in_flight -= static_cast<int>(claimed.size());
        for (Claimed& one : claimed) {
            Item& done = *one.item;
            if (!one.made) {
                descriptors_ahead_give(COPY_DESCRIPTORS);
                --p.ahead;
                done.step = done.abandoned ? Step::gone : Step::failed;
                continue;
            }
            done.copy = one.copy;
            done.charge = one.charge;
            done.step = Step::ready;
            if (done.abandoned || p.stopping) {
                drop_item(p, done);
            } else {
                p.prepared.fetch_add(1, std::memory_order_relaxed);
            }
        }
        if (p.run_waiting) p.finished.notify_all();
    }
}

void copy_ahead_stop_quietly() {
    Pool& p = pool();
    p.offered = nullptr;
    {
        MutexLock guard(p.lock);
        p.stopping = true;
        drop_batch(p);
    }
    p.wake.notify_all();
    for (std::thread& thread : p.threads)
        thread.join();
    p.threads.clear();
    MutexLock guard(p.lock);
    p.stopping = false;
    p.paused = false;
    if (p.target >= 0) {
        ::close(p.target);
        descriptors_ahead_give(1);
        p.target = -1;
    }
}

}  // namespace

bool copy_ahead_start(const DirectoryRef& target) {
    Pool& p = pool();
    copy_ahead_stop_quietly();
    if (worker_jobs() <= 1 || !target || !host_has_proc_fds()) return false;
    const int at = target->fd();
    if (at < 0 || !descriptors_ahead_take(1)) return false;
    p.target = ::fcntl(at, F_DUPFD_CLOEXEC, FIRST_FILE_HANDLE);
    if (p.target < 0) {
        descriptors_ahead_give(1);
        return false;
    }
    p.clone_unsupported.store(false, std::memory_order_relaxed);
    p.nameless_unsupported.store(false, std::memory_order_relaxed);
    {
        const MutexLock guard(p.space_lock);
        p.space = SpaceSeen{};
    }
    const int workers = std::min(worker_jobs() - 1, COPY_WORKERS_MAX);
    for (int worker = 0; worker < workers; ++worker)
        p.threads.push_back(start_worker(work));
    return true;
}

bool copy_ahead_running() {
    return !pool().threads.empty();
}

namespace {

void offer(const DirectoryRef& directory, const std::string& pattern, const std::string& after,
           std::vector<std::string>* names) {
    Pool& p = pool();
    if (!copy_ahead_running()) return;
    auto batch = std::make_shared<Batch>();
    batch->key = directory.get();
    batch->pattern = pattern;
    batch->after = after;
    const int at = directory ? directory->fd() : -1;
    if (at >= 0 && descriptors_ahead_take(1)) {
        batch->fd = ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (batch->fd < 0) descriptors_ahead_give(1);
    }
    if (names && batch->fd >= 0) {
        batch->items.reserve(names->size());
        for (std::string& name : *names) {
            batch->items.emplace_back();
            batch->items.back().name = std::move(name);
        }
    }
    // One that cannot be read is offered all the same: nothing is prepared from it.
    if (names || batch->fd < 0) batch->listed = true;
    p.offered = batch->key;
    MutexLock guard(p.lock);
    drop_batch(p);
    p.batch = std::move(batch);
    p.wake.notify_all();
}

}  // namespace

void copy_ahead_offer(const DirectoryRef& directory, const std::string& pattern,
                      const std::string& after) {
    offer(directory, pattern, after, nullptr);
}

void copy_ahead_offer_names(const DirectoryRef& directory, std::vector<std::string> names) {
    offer(directory, {}, {}, &names);
}

bool copy_ahead_offered(const DirectoryRef& directory) {
    return pool().offered == directory.get();
}

bool copy_ahead_take(const DirectoryRef& directory, const std::string& name,
                     const EntryIdentity& found, PreparedCopy& copy) {
    Pool& p = pool();
    copy = PreparedCopy{};
    {
        MutexLock guard(p.lock);
        const std::shared_ptr<Batch> batch = p.batch;
        if (!batch || batch->key != directory.get()) return false;
        if (!batch->listed) {
            batch->after = name;
            return false;
        }
        std::vector<Item>& items = batch->items;
        std::size_t at = batch->cursor;
        for (; at < items.size() && ascii_name_less(items[at].name, name); ++at)
            drop_item(p, items[at]);
        batch->cursor = at;
        // Workers that ran out of this directory's files sleep on until the
        // run offers the next one: woken for nothing, each wake costs more
        // than the file.
        if (p.sleepers > 0 && p.ahead <= AHEAD_COUNT / 2 && batch->next < items.size())
            p.wake.notify_all();
        if (at == items.size() || items[at].name != name) return false;
        batch->cursor = at + 1;
        Item& item = items[at];
        p.run_waiting = true;
        while (item.step == Step::working)
            p.finished.wait(p.lock);
        p.run_waiting = false;
        if (item.step != Step::ready) {
            item.step = Step::gone;
            return false;
        }
        copy = item.copy;
        item.copy = PreparedCopy{};
        item.step = Step::gone;
        --p.ahead;
        p.reserved.fetch_sub(item.charge, std::memory_order_relaxed);
        item.charge = 0;
    }
    p.holding = copy.copy;
    p.holding_cloned = copy.cloned;
    // The worker's open pinned its file: the found one only if the name
    // still holds the found file now.
    struct stat info {};
    EntryIdentity now;
    if (copy.device != found.device || copy.inode != found.inode ||
        host_status(directory->fd(), name.c_str(), info, now) != 0 || !S_ISREG(info.st_mode) ||
        !host_same_entry(found, now)) {
        copy_ahead_drop(copy);
        return false;
    }
    return true;
}

bool copy_ahead_name_free(const DirectoryRef& directory, const std::string& name) {
    const int at = directory ? directory->fd() : -1;
    struct stat info {};
    return at >= 0 && is_single_name(name) &&
           ::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

bool copy_ahead_name(PreparedCopy& copy, const DirectoryRef& directory, const std::string& name,
                     bool& taken) {
    taken = false;
    const int at = directory ? directory->fd() : -1;
    const int error = copy.copy >= 0 && at >= 0 && is_single_name(name)
                          ? dos_link_nameless(copy.copy, at, name)
                          : EINVAL;
    bool named = error == 0;
    taken = error == EEXIST;
    if (named) {
        names_changed();
        const int handle = std::exchange(copy.copy, -1);
        // A close that fails takes the name away again.
        if (::close(handle) != 0) {
            struct stat there {};
            if (::fstatat(at, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                there.st_ino == copy.made_inode) {
                ::unlinkat(at, name.c_str(), 0);
            }
            named = false;
        }
        if (named) pool().named.fetch_add(1, std::memory_order_relaxed);
    }
    copy_ahead_drop(copy);
    return named;
}

void copy_ahead_drop(PreparedCopy& copy) {
    pool().holding = -1;
    if (copy.copy >= 0) ::close(copy.copy);
    if (copy.source >= 0) ::close(copy.source);
    if (copy.copy >= 0 || copy.source >= 0) descriptors_ahead_give(COPY_DESCRIPTORS);
    copy.copy = copy.source = -1;
}

void copy_ahead_drop_all() {
    Pool& p = pool();
    p.offered = nullptr;
    MutexLock guard(p.lock);
    drop_batch(p);
}

std::uint64_t copy_ahead_pause() {
    Pool& p = pool();
    const auto held = [](int fd) -> std::uint64_t {
        struct stat info {};
        return fd >= 0 && ::fstat(fd, &info) == 0 ? allocated_bytes(info) : 0;
    };
    std::uint64_t bytes = p.holding_cloned ? 0 : held(p.holding);
    MutexLock guard(p.lock);
    p.paused = true;
    p.run_waiting = true;
    while (p.in_flight > 0)
        p.finished.wait(p.lock);
    p.run_waiting = false;
    if (p.batch) {
        for (const Item& item : p.batch->items) {
            if (item.step == Step::ready && !item.copy.cloned) bytes += held(item.copy.copy);
        }
    }
    return bytes;
}

void copy_ahead_resume() {
    Pool& p = pool();
    MutexLock guard(p.lock);
    p.paused = false;
    p.wake.notify_all();
}

void copy_ahead_stop() {
    copy_ahead_stop_quietly();
}

std::uint64_t copy_ahead_prepared() {
    return pool().prepared.load(std::memory_order_relaxed);
}

std::uint64_t copy_ahead_named() {
    return pool().named.load(std::memory_order_relaxed);
}
