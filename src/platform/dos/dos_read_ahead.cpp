#include "platform/dos/dos_read_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/base/ascii.h"
#include "platform/base/backend.h"
#include "platform/base/thread_annotations.h"
#include "platform/base/workers.h"
#include "platform/dos/directory_read.h"

namespace {

// Listings read and not yet taken: enough to keep ahead of a walk that only
// matches names, little beside one run's own memory.
constexpr std::size_t READY_LISTINGS = 128;
constexpr std::size_t READY_BYTES = 2u << 20;
// How far up a start is looked at for the target above it.
constexpr int ANCESTORS_LOOKED_AT = 4096;

constexpr int HOLD_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The names from the walk's start down to a directory, each as its
// letters lowered, a NUL, its bytes and a NUL: keys in plain byte order are
// then in the walk's order (a directory before what is below it, siblings
// by name ignoring ASCII case, then by bytes), and a key begins with the key
// of each directory above it.
using Key = std::string;

void append_name(Key& key, std::string_view name) {
    for (const char c : name)
        key.push_back(ascii_lower(c));
    key.push_back('\0');
    key.append(name);
    key.push_back('\0');
}

Key key_of(const std::vector<std::string>& names) {
    Key key;
    for (const std::string& name : names)
        append_name(key, name);
    return key;
}

bool is_within(const Key& above, const Key& key) {
    return key.starts_with(above);
}

// A directory descriptor of work ahead, from its share.
struct Held {
    explicit Held(int descriptor) : fd(descriptor) {}
    ~Held() {
        ::close(fd);
        descriptors_ahead_give(1);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    const int fd;
};

// A directory to read: its name in a directory held ahead.
struct Task {
    std::shared_ptr<const Held> parent;
    std::string name;
};

struct Listing {
    std::shared_ptr<DirectoryRead> read;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::size_t bytes = 0;
};

// The subdirectories the walk may enter, in its order: those the listing
// knows to be directories (an unknown kind is left to the walk).
std::vector<std::string> subdirectories(const DirectoryRead& read) {
    std::vector<std::string> names;
    for (const SnapshotItem& item : read.items) {
        if (item.type == DT_DIR) names.emplace_back(read.name_of(item));
    }
    return names;
}

// Their reads, below the directory at key held ahead: made before the lock
// is taken, so that it is held only to splice them in.
std::map<Key, Task> tasks_below(const Key& key, const std::vector<std::string>& names,
                                const std::shared_ptr<const Held>& held) {
    std::map<Key, Task> tasks;
    for (const std::string& name : names) {
        Key child = key;
        append_name(child, name);
        tasks.emplace_hint(tasks.end(), std::move(child), Task{held, name});
    }
    return tasks;
}

}  // namespace

struct DirectoryReadAhead::Work {
    Mutex lock;
    std::condition_variable_any wake;     // for the workers
    std::condition_variable_any arrived;  // for the walk, waiting on a read under way
    std::map<Key, Task> pending GUARDED_BY(lock);
    std::set<Key> reading GUARDED_BY(lock);
    std::map<Key, Listing> ready GUARDED_BY(lock);
    std::size_t ready_bytes GUARDED_BY(lock) = 0;
    // Bumped by a key read: a listing read before it is not taken after it.
    std::uint64_t generation GUARDED_BY(lock) = 0;
    // The directory the walk took last: what comes before it is behind it.
    Key position GUARDED_BY(lock);
    bool stopping GUARDED_BY(lock) = false;
    std::uint64_t read_count GUARDED_BY(lock) = 0;
    std::uint64_t taken_count GUARDED_BY(lock) = 0;

    // Set once, before any worker starts.
    int workers = 0;
    std::optional<Target> target;
    bool hide_kinds = false;
    std::vector<PlannedFind> finds;

    // The walk's thread's own.
    std::uint64_t keys_seen = 0;
    std::vector<Key> excluded;
    std::vector<std::thread> threads;
    bool stopped = false;
    std::optional<WorkerStop> stop;

    bool is_target(std::uint64_t device, std::uint64_t inode) const {
        return target && target->device == device && target->inode == inode;
    }
    bool is_excluded(const Key& key) const {
        return std::any_of(excluded.begin(), excluded.end(),
                           [&](const Key& above) { return is_within(above, key); });
    }

    bool full() const REQUIRES(lock) {
        return ready.size() >= READY_LISTINGS || ready_bytes >= READY_BYTES;
    }
    bool room_again() const REQUIRES(lock) {
        return ready.size() <= READY_LISTINGS * 3 / 4 && ready_bytes <= READY_BYTES * 3 / 4;
    }

    // Run's thread: what was read before a key was read is dropped.
    void note_keys() REQUIRES(lock) {
        if (keys_read() == keys_seen) return;
        keys_seen = keys_read();
        ++generation;
        ready.clear();
        ready_bytes = 0;
    }

    bool next(Key& key, Task& task, std::uint64_t& from_generation) EXCLUDES(lock) {
        const MutexLock hold(lock);
        for (;;) {
            if (stopping) return false;
            if (!pending.empty() && !full()) break;
            wake.wait(lock);
        }
        auto node = pending.extract(pending.begin());
        key = std::move(node.key());
        task = std::move(node.mapped());
        reading.insert(key);
        from_generation = generation;
        return true;
    }

    void finish(const Key& key, std::uint64_t from_generation, Listing listing,
                std::map<Key, Task>& below) EXCLUDES(lock) {
        bool more = false;
        {
            const MutexLock hold(lock);
            reading.erase(key);
            if (listing.read && from_generation == generation && !stopping && key >= position) {
                ++read_count;
                ready_bytes += listing.bytes;
                ready.emplace(key, std::move(listing));
                pending.merge(below);
                more = !below.empty();
            }
        }
        arrived.notify_all();
        if (more) wake.notify_all();
    }

    // One directory read ahead: opened from its parent by its exact name,
    // never through a link, as the walk opens it.
    void read_one(const Key& key, Task task, std::uint64_t from_generation) {
        Listing listing;
        std::map<Key, Task> below;
        // One to keep for what is below it, one for the read itself.
        if (descriptors_ahead_take(2)) {
            const int fd = ::openat(task.parent->fd, task.name.c_str(), HOLD_FLAGS | O_NOFOLLOW);
            task.parent.reset();
            struct stat info {};
            if (fd < 0) {
                descriptors_ahead_give(2);
            } else if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) ||
                       is_target(info.st_dev, info.st_ino)) {
                ::close(fd);
                descriptors_ahead_give(2);
            } else {
                auto read = std::make_shared<DirectoryRead>();
                const int error = read_listing(fd, hide_kinds, *read);
                descriptors_ahead_give(1);
                // The walk then touches only what its finds pick.
                if (error == 0) read_choose(*read, finds);
                const std::vector<std::string> names =
                    error == 0 ? subdirectories(*read) : std::vector<std::string>{};
                if (names.empty()) {
                    ::close(fd);
                    descriptors_ahead_give(1);
                } else {
                    below = tasks_below(key, names, std::make_shared<const Held>(fd));
                }
                if (error == 0) {
                    listing.bytes = read->bytes();
                    listing.read = std::move(read);
                    listing.device = static_cast<std::uint64_t>(info.st_dev);
                    listing.inode = static_cast<std::uint64_t>(info.st_ino);
                }
            }
        }
        finish(key, from_generation, std::move(listing), below);
    }

    void run() {
        Key key;
        Task task;
        std::uint64_t from_generation = 0;
        while (next(key, task, from_generation))
            read_one(key, std::move(task), from_generation);
    }

    void stop_workers() EXCLUDES(lock) {
        {
            const MutexLock hold(lock);
            stopping = true;
        }
        wake.notify_all();
        arrived.notify_all();
        for (std::thread& thread : threads)
            thread.join();
        threads.clear();
        stopped = true;
    }
};

DirectoryReadAhead::DirectoryReadAhead(int workers, std::optional<Target> target, bool hide_kinds,
                                       std::vector<PlannedFind> finds)
    : work_(std::make_unique<Work>()) {
    work_->finds = std::move(finds);
    work_->workers = workers;
    work_->target = target;
    work_->hide_kinds = hide_kinds;
    work_->keys_seen = keys_read();
    work_->stop.emplace([work = work_.get()] { work->stop_workers(); });
}

DirectoryReadAhead::~DirectoryReadAhead() {
    work_->stop_workers();
    work_->stop.reset();
}

std::shared_ptr<DirectoryRead> DirectoryReadAhead::take(const std::vector<std::string>& names,
                                                        const DirectoryHandle& directory) {
    Work& work = *work_;
    const Key key = key_of(names);
    if (!work.is_excluded(key) && work.is_target(directory.device(), directory.inode()))
        work.excluded.push_back(key);
    const bool excluded = work.is_excluded(key);
    const MutexLock hold(work.lock);
    work.note_keys();
    // Whatever comes before it in the walk's order is behind the walk for good.
    while (!work.pending.empty() && work.pending.begin()->first <= key)
        work.pending.erase(work.pending.begin());
    work.position = key;
    while (work.reading.contains(key) && !work.stopping)
        work.arrived.wait(work.lock);
    std::shared_ptr<DirectoryRead> found;
    while (!work.ready.empty() && work.ready.begin()->first <= key) {
        const auto first = work.ready.begin();
        Listing& listing = first->second;
        if (first->first == key && !excluded && listing.device == directory.device() &&
            listing.inode == directory.inode()) {
            found = std::move(listing.read);
            ++work.taken_count;
        }
        work.ready_bytes -= listing.bytes;
        work.ready.erase(first);
    }
    if (!found) {
        // What is below it was read from another look at it, if any: the
        // walk's own read seeds what is below it again.
        while (!work.pending.empty() && is_within(key, work.pending.begin()->first))
            work.pending.erase(work.pending.begin());
        while (!work.ready.empty() && is_within(key, work.ready.begin()->first)) {
            work.ready_bytes -= work.ready.begin()->second.bytes;
            work.ready.erase(work.ready.begin());
        }
    }
    // Workers that waited for room go on together once a quarter of it is
    // free again: one at a time, they would be no faster than the walk's
    // own reads.
    if (work.room_again()) work.wake.notify_all();
    return found;
}

void DirectoryReadAhead::seed(const std::vector<std::string>& names, int directory_fd,
                              const DirectoryRead& read) {
    Work& work = *work_;
    const Key key = key_of(names);
    if (work.stopped || directory_fd < 0 || work.is_excluded(key)) return;
    const std::vector<std::string> below = subdirectories(read);
    if (below.empty() || !descriptors_ahead_take(1)) return;
    const int fd = ::openat(directory_fd, ".", HOLD_FLAGS);
    if (fd < 0) {
        descriptors_ahead_give(1);
        return;
    }
    std::map<Key, Task> tasks = tasks_below(key, below, std::make_shared<const Held>(fd));
    {
        const MutexLock hold(work.lock);
        work.note_keys();
        work.pending.merge(tasks);
    }
    while (static_cast<int>(work.threads.size()) < work.workers)
        work.threads.push_back(start_worker([&work] { work.run(); }));
    work.wake.notify_all();
}

std::uint64_t DirectoryReadAhead::listings_taken() const {
    const MutexLock hold(work_->lock);
    return work_->taken_count;
}

std::uint64_t DirectoryReadAhead::listings_read() const {
    const MutexLock hold(work_->lock);
    return work_->read_count;
}

namespace {

struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const Identity&) const = default;
};

bool identity_of(int fd, Identity& identity) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return false;
    identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return true;
}

// Whether target is start or a directory above it.
bool lies_within(int start_fd, const Identity& target) {
    int fd = ::openat(start_fd, ".", HOLD_FLAGS);
    bool within = fd < 0;
    Identity here;
    for (int level = 0; fd >= 0 && !within && level < ANCESTORS_LOOKED_AT; ++level) {
        if (!identity_of(fd, here)) {
            within = true;
            break;
        }
        if (here == target) {
            within = true;
            break;
        }
        const int up = ::openat(fd, "..", HOLD_FLAGS);
        Identity above;
        const bool at_top = up < 0 || !identity_of(up, above) || above == here;
        ::close(fd);
        fd = up;
        if (at_top) break;
    }
    if (fd >= 0) ::close(fd);
    return within;
}

}  // namespace

std::unique_ptr<DirectoryReadAhead> dos_read_ahead_start(const DirectoryRef& start,
                                                         const DirectoryRef& target,
                                                         bool hide_kinds,
                                                         const std::vector<PlannedFind>& finds) {
    if (worker_jobs() <= 1 || !start) return nullptr;
    descriptors_ahead_refresh();
    if (descriptors_ahead_limit() < 2) return nullptr;
    const int start_fd = start->fd();
    if (start_fd < 0) return nullptr;
    std::optional<DirectoryReadAhead::Target> written;
    if (target) {
        Identity identity;
        const int target_fd = target->fd();
        if (target_fd < 0 || !identity_of(target_fd, identity)) return nullptr;
        if (lies_within(start_fd, identity)) return nullptr;
        written = DirectoryReadAhead::Target{identity.device, identity.inode};
    }
    return std::make_unique<DirectoryReadAhead>(worker_jobs() - 1, written, hide_kinds, finds);
}
