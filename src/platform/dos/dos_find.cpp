#include "platform/dos/dos_find.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/base/backend.h"
#include "platform/base/host_user.h"
#include "platform/base/module_state.h"
#include "platform/dos/directory_read.h"
#include "platform/dos/dos_host.h"
#include "platform/dos/dos_read_ahead.h"
#include "platform/dos/dos_time.h"

// What a look-up tells of an entry, between a FindEntry and a read's item.
template <typename From, typename To>
void copy_facts(const From& from, To& to) {
    to.attribute = from.attribute;
    to.time = from.time;
    to.date = from.date;
    to.size = from.size;
    to.allocated = from.allocated;
    to.is_link = from.is_link;
    to.identity = from.identity;
}

namespace {

constexpr int FILTERED_BITS = ATTRIBUTE_HIDDEN | ATTRIBUTE_SYSTEM | ATTRIBUTE_DIRECTORY;

bool is_continuation(std::string_view text, std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// Bytes of the character at `at`: a whole UTF-8 sequence, or one stray byte.
std::size_t character_length(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (!is_continuation(text, at + i)) return 1;
    }
    return length;
}

bool wild_match(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, star_name = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = ++p;
            star_name = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n += character_length(name, n);
        } else if (p < pattern.size() && ascii_lower(pattern[p]) == ascii_lower(name[n])) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star;
            star_name += character_length(name, star_name);
            n = star_name;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool has_wild_card(std::string_view pattern) {
    return pattern.find_first_of("*?") != std::string_view::npos;
}

bool matches_every_name(std::string_view pattern) {
    return pattern == "*" || pattern == "*.*";
}

bool wanted(std::uint8_t attribute, int attributes) {
    return (attribute & FILTERED_BITS & ~attributes) == 0;
}

// What the directory entry alone tells, so that unwanted entries cost no stat.
bool may_be_wanted(std::string_view name, unsigned char type, int attributes,
                   const FindFilter& filter) {
    const bool hidden = name[0] == '.';
    std::uint8_t known = hidden ? ATTRIBUTE_HIDDEN : 0;
    // A link counts as what it points to, and an unknown kind may be anything.
    std::uint8_t lacks = ATTRIBUTE_VOLUME | ATTRIBUTE_ARCHIVE | (hidden ? 0 : ATTRIBUTE_HIDDEN);
    switch (type) {
        case DT_DIR:
            known |= ATTRIBUTE_DIRECTORY;
            lacks |= ATTRIBUTE_SYSTEM;
            break;
        case DT_REG:
            lacks |= ATTRIBUTE_DIRECTORY | ATTRIBUTE_SYSTEM;
            break;
        case DT_FIFO:
        case DT_SOCK:
        case DT_CHR:
        case DT_BLK:
            known |= ATTRIBUTE_SYSTEM;
            lacks |= ATTRIBUTE_DIRECTORY;
            break;
        case DT_LNK:
            if (filter.no_links) return false;
            break;
        default:
            break;
    }
    return wanted(known, attributes) && (filter.required & lacks) == 0;
}

template <typename Facts>
bool passes(const Facts& facts, const FindFilter& filter) {
    return (facts.attribute & filter.required) == filter.required &&
           !(filter.no_links && facts.is_link);
}

struct Enumeration {
    std::shared_ptr<DirectoryRead> read;
    std::vector<std::uint32_t> chosen;  // places in the read
    int drive = 0;
    // The chosen matched by name and kind only: each is looked up when it
    // is delivered, and delivered when the attribute set asks for it.
    bool look_up_on_delivery = false;
    int attributes = 0;
    FindFilter filter;
};

// Over the process's life, for the benchmarks.
struct DosFindCounts {
    std::uint64_t directory_reads = 0;
    std::uint64_t entry_lookups = 0;
    std::uint64_t identity_checks = 0;
    std::uint64_t status_calls = 0;
    std::uint64_t reads_ahead = 0;
};
DosFindCounts counts;
// Set by tests only: the listing tells no kinds.
bool hide_entry_kinds = false;
ModuleRecords records(
    "platform/dos/dos_find", "records hide_entry_kinds", [] { hide_entry_kinds = false; },
    [] { return !hide_entry_kinds; }, [] { hide_entry_kinds = true; });

// An offset into the names must fit an item's field.
constexpr std::size_t NAMES_LIMIT = UINT32_MAX;

}  // namespace

int read_listing(int directory_fd, bool hide_kinds, DirectoryRead& read) {
    read.names.clear();
    read.items.clear();
    const int fd = ::openat(directory_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    int read_error = 0;
    std::size_t count = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry) {
            read_error = errno;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (read.names.size() + name.size() + 2 > NAMES_LIMIT) {
            read_error = ENOMEM;
            break;
        }
        // Each name led by its type byte, for the items made from the count.
        const unsigned char kind =
            hide_kinds ? static_cast<unsigned char>(DT_UNKNOWN) : entry->d_type;
        read.names.push_back(static_cast<char>(kind));
        read.names.insert(read.names.end(), name.begin(), name.end());
        read.names.push_back('\0');
        ++count;
    }
    ::closedir(listing);
    if (read_error != 0) {
        read.names.clear();
        return read_error;
    }
    // Made once the count is known: no copy of a half-grown vector.
    read.items.reserve(count);
    for (std::size_t at = 0; at < read.names.size();) {
        SnapshotItem& item = read.items.emplace_back();
        item.type = static_cast<unsigned char>(read.names[at]);
        item.name_at = static_cast<std::uint32_t>(at + 1);
        item.name_length = static_cast<std::uint16_t>(std::strlen(read.names.data() + at + 1));
        at += item.name_length + 2u;
    }
    std::sort(read.items.begin(), read.items.end(),
              [&read](const SnapshotItem& a, const SnapshotItem& b) {
                  return ascii_name_less(read.name_of(a), read.name_of(b));
              });
    return 0;
}

namespace {

// Every entry but "." and "..", in name order.
CallResult read_items(int directory_fd, int drive, DirectoryRead& read) {
    ++counts.directory_reads;
    const int err = read_listing(directory_fd, hide_entry_kinds, read);
    if (err != 0) return call_failed(err, drive, false, DOS_PATH_NOT_FOUND);
    return call_ok(drive);
}

// The item's status, taken once over the read's life.
int look_up(int directory_fd, const DirectoryRead& read, SnapshotItem& item) {
    if (item.status >= 0) return item.status;
    // Kept between calls so that a long name costs no allocation each time.
    static FindEntry looked;
    const int err = host_entry(directory_fd, read.names.data() + item.name_at, looked);
    item.status = static_cast<std::int16_t>(err);
    if (err == 0) {
        copy_facts(looked, item);
    }
    return err;
}

// The entries matching the pattern that the attribute set asks for, each
// looked up at most once over the read's life; with look_up_later, those
// the name and the kind the listing gave let through, not looked up yet.
void select_items(int directory_fd, DirectoryRead& read, std::string_view pattern, int attributes,
                  const FindFilter& filter, std::vector<std::uint32_t>& selected,
                  bool look_up_later = false) {
    const bool every_name = matches_every_name(pattern);
    // Room for every place at once: the pages never filled are never touched.
    selected.reserve(read.items.size());
    for (std::size_t at = 0; at < read.items.size(); ++at) {
        SnapshotItem& item = read.items[at];
        const std::string_view name = read.name_of(item);
        if (!every_name && !dos_pattern_matches(pattern, name)) continue;
        if (!may_be_wanted(name, item.type, attributes, filter)) continue;
        if (look_up_later) {
            selected.push_back(static_cast<std::uint32_t>(at));
            continue;
        }
        // An entry gone since the listing is simply not there.
        if (look_up(directory_fd, read, item) != 0) continue;
        if (wanted(item.attribute, attributes) && passes(item, filter)) {
            selected.push_back(static_cast<std::uint32_t>(at));
        }
    }
    if (selected.size() < selected.capacity() / 2) selected.shrink_to_fit();
}

// What stands for "looked up by an earlier enumeration, at no known time".
constexpr std::uint64_t LOOKED_UP_EARLIER = UINT64_MAX;

// The next entry the enumeration asks for. An entry is looked up as late as
// it can be, just before it is delivered: whatever a run did meanwhile (a
// page pause, a question) came before its status, which then stands for the
// file as it is when it is acted on.
int deliver(FindRecord& record) {
    while (record.next < record.pending.size()) {
        SnapshotItem& item = record.read->items[record.pending[record.next++]];
        if (record.look_up_on_delivery) {
            const bool fresh = item.status < 0;
            const std::uint64_t before = keys_read();
            // An entry gone since the listing is simply not there.
            if (look_up(record.directory->fd(), *record.read, item) != 0) continue;
            if (!wanted(item.attribute, record.attributes) || !passes(item, record.filter))
                continue;
            record.keys_read_before = fresh ? before : LOOKED_UP_EARLIER;
        }
        record.name.assign(record.read->name_of(item));
        copy_facts(item, record);
        return DOS_OK;
    }
    // The read and the places go as soon as the enumeration ends.
    std::vector<std::uint32_t>().swap(record.pending);
    record.read.reset();
    record.next = 0;
    return DOS_NO_MORE_FILES;
}

// Of the selected entries, the first that differs from the name only in case.
void choose_twin(const DirectoryRead& read, const std::vector<std::uint32_t>& selected,
                 std::string_view name, std::vector<std::uint32_t>& chosen) {
    for (const std::uint32_t at : selected) {
        if (!ascii_iequal(read.name_of(read.items[at]), name)) continue;
        chosen.push_back(at);
        return;
    }
}

CallResult list_matches(int directory_fd, std::string_view pattern, int attributes,
                        Enumeration& found, bool look_up_later) {
    found.chosen.clear();
    found.read = std::make_shared<DirectoryRead>();
    const CallResult read = read_items(directory_fd, found.drive, *found.read);
    if (read.error != DOS_OK) return read;
    select_items(directory_fd, *found.read, pattern, attributes, found.filter, found.chosen,
                 look_up_later);
    found.look_up_on_delivery = look_up_later;
    found.attributes = attributes;
    return call_ok(found.drive);
}

// A read of one entry, already looked up.
std::shared_ptr<DirectoryRead> read_of_one(const FindEntry& entry) {
    auto read = std::make_shared<DirectoryRead>();
    read->names.assign(entry.name.begin(), entry.name.end());
    read->names.push_back('\0');
    SnapshotItem& item = read->items.emplace_back();
    item.name_length = static_cast<std::uint16_t>(entry.name.size());
    item.status = 0;
    copy_facts(entry, item);
    return read;
}

// A name with no wild card: the exact one, else the first that differs only
// in case.
CallResult find_one(int directory_fd, const std::string& typed, int attributes,
                    Enumeration& found) {
    found.chosen.clear();
    found.read.reset();
    FindEntry entry;
    if (!is_single_name(typed)) return call_error(DOS_FILE_NOT_FOUND, found.drive);
    const int err = host_entry(directory_fd, typed.c_str(), entry);
    if (err == 0) {
        if (wanted(entry.attribute, attributes) && passes(entry, found.filter)) {
            found.read = read_of_one(entry);
            found.chosen.push_back(0);
        }
        return call_ok(found.drive);
    }
    if (err != ENOENT) return call_failed(err, found.drive, false, DOS_FILE_NOT_FOUND);
    Enumeration twins;
    twins.drive = found.drive;
    twins.filter = found.filter;
    const CallResult listed = list_matches(directory_fd, typed, attributes, twins, false);
    if (listed.error != DOS_OK) return listed;
    found.read = std::move(twins.read);
    choose_twin(*found.read, twins.chosen, typed, found.chosen);
    return call_ok(found.drive);
}

CallResult find_in(const DirectoryHandle& directory, const std::string& name, int attributes,
                   Enumeration& found) {
    found.drive = directory.drive();
    if (name.empty() || name == "." || name == ".." || attributes == ATTRIBUTE_VOLUME) {
        return call_error(DOS_FILE_NOT_FOUND, found.drive);
    }
    return has_wild_card(name) ? list_matches(directory.fd(), name, attributes, found, true)
                               : find_one(directory.fd(), name, attributes, found);
}

// find_in over a snapshot: a name with no wild card is the exact one as
// read, else the first that differs only in case.
CallResult find_in_snapshot(DirectorySnapshot& snapshot, const std::string& name, int attributes,
                            Enumeration& found) {
    const int fd = snapshot.directory->fd();
    found.drive = snapshot.directory->drive();
    found.chosen.clear();
    found.read = snapshot.read;
    if (name.empty() || name == "." || name == ".." || attributes == ATTRIBUTE_VOLUME) {
        return call_error(DOS_FILE_NOT_FOUND, found.drive);
    }
    DirectoryRead& read = *snapshot.read;
    if (has_wild_card(name)) {
        const PlannedFind find{name, attributes, found.filter.required, found.filter.no_links};
        const auto planned =
            std::find_if(read.chosen.begin(), read.chosen.end(),
                         [&](const DirectoryRead::Chosen& c) { return c.find == find; });
        if (planned != read.chosen.end()) {
            found.chosen = planned->places;
        } else {
            select_items(fd, read, name, attributes, found.filter, found.chosen, true);
        }
        found.look_up_on_delivery = true;
        found.attributes = attributes;
        return call_ok(found.drive);
    }
    if (!is_single_name(name)) return call_error(DOS_FILE_NOT_FOUND, found.drive);
    for (std::size_t at = 0; at < read.items.size(); ++at) {
        SnapshotItem& item = read.items[at];
        if (read.name_of(item) != name) continue;
        const int status = look_up(fd, read, item);
        if (status == 0) {
            if (wanted(item.attribute, attributes) && passes(item, found.filter)) {
                found.chosen.push_back(static_cast<std::uint32_t>(at));
            }
            return call_ok(found.drive);
        }
        if (status != ENOENT) return call_failed(status, found.drive, false);
        break;
    }
    std::vector<std::uint32_t> twins;
    select_items(fd, read, name, attributes, found.filter, twins);
    choose_twin(read, twins, name, found.chosen);
    return call_ok(found.drive);
}

}  // namespace

void read_choose(DirectoryRead& read, const std::vector<PlannedFind>& finds) {
    for (const PlannedFind& find : finds) {
        if (!has_wild_card(find.pattern)) continue;
        DirectoryRead::Chosen& chosen = read.chosen.emplace_back();
        chosen.find = find;
        // Without a look-up the descriptor is never used.
        select_items(-1, read, find.pattern, find.attributes,
                     FindFilter{find.required, find.no_links}, chosen.places, true);
    }
}

namespace {

int start_enumeration(Enumeration& found, const DirectoryRef& directory, FindRecord& record) {
    if (found.chosen.empty()) return DOS_FILE_NOT_FOUND;
    record.directory = directory;
    record.read = std::move(found.read);
    record.pending = std::move(found.chosen);
    record.look_up_on_delivery = found.look_up_on_delivery;
    record.attributes = found.attributes;
    record.filter = found.filter;
    const int first = deliver(record);
    return first == DOS_NO_MORE_FILES ? DOS_FILE_NOT_FOUND : first;
}

}  // namespace

namespace {

timespec time_of(const struct statx_timestamp& stamp) {
    timespec time{};
    time.tv_sec = static_cast<time_t>(stamp.tv_sec);
    time.tv_nsec = static_cast<long>(stamp.tv_nsec);
    return time;
}

// What fstatat would give, from statx's record.
void fill_stat(const struct statx& from, struct stat& info) {
    info = {};
    info.st_dev = makedev(from.stx_dev_major, from.stx_dev_minor);
    info.st_ino = static_cast<ino_t>(from.stx_ino);
    info.st_mode = static_cast<mode_t>(from.stx_mode);
    info.st_nlink = static_cast<nlink_t>(from.stx_nlink);
    info.st_uid = static_cast<uid_t>(from.stx_uid);
    info.st_gid = static_cast<gid_t>(from.stx_gid);
    info.st_rdev = makedev(from.stx_rdev_major, from.stx_rdev_minor);
    info.st_size = static_cast<off_t>(from.stx_size);
    info.st_blksize = static_cast<blksize_t>(from.stx_blksize);
    info.st_blocks = static_cast<blkcnt_t>(from.stx_blocks);
    info.st_atim = time_of(from.stx_atime);
    info.st_mtim = time_of(from.stx_mtime);
    info.st_ctim = time_of(from.stx_ctime);
}

// The handle the kernel gives the entry itself (on ext4: its inode and
// generation), as a digest; 0 where the file system gives none.
std::uint64_t handle_digest(int directory_fd, const char* name, int flags) {
    alignas(struct file_handle) unsigned char storage[sizeof(struct file_handle) + MAX_HANDLE_SZ];
    auto* handle = reinterpret_cast<struct file_handle*>(storage);
    handle->handle_bytes = MAX_HANDLE_SZ;
    handle->handle_type = 0;
    int mount_id = 0;
    if (::name_to_handle_at(directory_fd, name, handle, &mount_id, flags) != 0) return 0;
    // FNV-1a, over the type and the bytes.
    std::uint64_t digest = 14695981039346656037ull;
    const auto mix = [&digest](unsigned char byte) { digest = (digest ^ byte) * 1099511628211ull; };
    const auto type = static_cast<std::uint32_t>(handle->handle_type);
    for (int shift = 0; shift < 32; shift += 8)
        mix(static_cast<unsigned char>(type >> shift));
    const unsigned char* bytes = storage + offsetof(struct file_handle, f_handle);
    for (unsigned at = 0; at < handle->handle_bytes && at < MAX_HANDLE_SZ; ++at)
        mix(bytes[at]);
    return digest == 0 ? 1 : digest;
}

int status_of(int directory_fd, const char* name, int flags, struct stat& info,
              EntryIdentity& identity) {
    identity = EntryIdentity{};
    struct statx record {};
    ++counts.status_calls;
    if (::statx(directory_fd, name, flags | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                &record) == 0) {
        fill_stat(record, info);
    } else {
        if (errno != ENOSYS) return errno;
        ++counts.status_calls;
        if (::fstatat(directory_fd, name, &info, flags | AT_SYMLINK_NOFOLLOW) != 0) return errno;
    }
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.inode = static_cast<std::uint64_t>(info.st_ino);
    if (record.stx_mask & STATX_BTIME) {
        identity.born_seconds = record.stx_btime.tv_sec;
        identity.born_nanoseconds = record.stx_btime.tv_nsec;
        return 0;
    }
    // Only here the handle is asked for: where there is a birth time, the
    // status is the one call.
    identity.changed_seconds = info.st_ctim.tv_sec;
    identity.changed_nanoseconds = static_cast<std::uint32_t>(info.st_ctim.tv_nsec);
    identity.modified_seconds = info.st_mtim.tv_sec;
    identity.modified_nanoseconds = static_cast<std::uint32_t>(info.st_mtim.tv_nsec);
    identity.links = static_cast<std::uint32_t>(info.st_nlink);
    identity.size = static_cast<std::uint64_t>(info.st_size);
    identity.handle = handle_digest(directory_fd, name, flags & AT_EMPTY_PATH);
    return 0;
}

}  // namespace

int host_status(int directory_fd, const char* name, struct stat& info, EntryIdentity& identity) {
    return status_of(directory_fd, name, 0, info, identity);
}

int host_open_status(int fd, struct stat& info, EntryIdentity& identity) {
    return status_of(fd, "", AT_EMPTY_PATH, info, identity);
}

bool host_same_entry(const EntryIdentity& found, const EntryIdentity& now) {
    EntryIdentity seen = now;
    // A name of the file removed since (the run's own delete of another of
    // its names, a copy renamed over one) moves its change time: the rest
    // still tells a file made anew.
    if (now.links < found.links) {
        seen.changed_seconds = found.changed_seconds;
        seen.changed_nanoseconds = found.changed_nanoseconds;
    }
    seen.links = found.links;
    return seen == found;
}

void host_identity_checked() {
    ++counts.identity_checks;
}

int host_entry(int directory_fd, const char* name, FindEntry& entry) {
    ++counts.entry_lookups;
    struct stat info {};
    if (const int error = host_status(directory_fd, name, info, entry.identity); error != 0) {
        return error;
    }
    const std::string_view base = [&] {
        const std::string_view full = name;
        const std::size_t slash = full.rfind('/');
        return slash == std::string_view::npos ? full : full.substr(slash + 1);
    }();
    entry.name = base;
    entry.is_link = S_ISLNK(info.st_mode);
    entry.attribute = !base.empty() && base[0] == '.' ? ATTRIBUTE_HIDDEN : 0;
    entry.size = 0;
    entry.allocated = 0;
    bool dangling = false;
    if (entry.is_link) {
        struct stat target {};
        ++counts.status_calls;
        if (::fstatat(directory_fd, name, &target, 0) == 0) {
            info = target;
        } else {
            dangling = true;  // or looping: there is nothing to be but special
        }
    }
    if (dangling) {
        entry.attribute |= ATTRIBUTE_SYSTEM;
    } else {
        if (S_ISDIR(info.st_mode)) {
            entry.attribute |= ATTRIBUTE_DIRECTORY;
        } else if (S_ISREG(info.st_mode)) {
            entry.size = static_cast<std::uint64_t>(info.st_size);
            entry.allocated = allocated_bytes(info);
        } else {
            entry.attribute |= ATTRIBUTE_SYSTEM;
        }
        if (host_read_only(info)) entry.attribute |= ATTRIBUTE_READ_ONLY;
    }
    dos_pack_time(info.st_mtim.tv_sec, entry.date, entry.time);
    return 0;
}

namespace {

int entry_drive(const EntryPlace& place) {
    return place.directory ? place.directory->drive() : dos_state().current_drive;
}

}  // namespace

int dos_entry_attributes(const EntryPlace& place, int& attributes) {
    attributes = 0;
    if (!place.directory) return DOS_PATH_NOT_FOUND;
    if (const int fresh = fresh_found_attribute(place); fresh >= 0) {
        attributes = fresh;
        return DOS_OK;
    }
    if (!is_single_name(place.name)) return DOS_FILE_NOT_FOUND;
    return dos_call([&] {
        FindEntry entry;
        const int err = host_entry(place.directory->fd(), place.name.c_str(), entry);
        if (err != 0) return call_failed(err, entry_drive(place), false);
        attributes = entry.attribute;
        return call_ok(entry_drive(place));
    });
}

bool dos_pattern_matches(std::string_view pattern, std::string_view name) {
    const bool has_dot = name.find('.') != std::string_view::npos;
    if (!pattern.empty() && pattern.back() == '.') {
        return !has_dot && wild_match(pattern.substr(0, pattern.size() - 1), name);
    }
    if (wild_match(pattern, name)) return true;
    // As on DOS, "NAME.*" also finds NAME with no extension at all.
    return !has_dot && pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
           wild_match(pattern.substr(0, pattern.size() - 2), name);
}

int dos_find_first(const std::string& pattern, int attributes, FindRecord& record) {
    record.pending.clear();
    record.read.reset();
    record.next = 0;
    record.directory.reset();
    std::size_t split = pattern.find_last_of("\\/");
    if (split == std::string::npos && pattern.size() >= 2 && pattern[1] == ':' &&
        ((pattern[0] | 0x20) >= 'a' && (pattern[0] | 0x20) <= 'z')) {
        split = 1;
    }
    const std::string directory = split == std::string::npos ? "" : pattern.substr(0, split + 1);
    const std::string name = split == std::string::npos ? pattern : pattern.substr(split + 1);

    DirectoryRef opened;
    const int open_error = dos_open_directory(directory, opened);
    if (open_error != DOS_OK) return open_error;
    Enumeration found;
    record.keys_read_before = keys_read();
    const int error = dos_call([&] { return find_in(*opened, name, attributes, found); });
    if (error != DOS_OK) return error;
    return start_enumeration(found, opened, record);
}

int dos_find_first_in(const DirectoryRef& directory, const std::string& pattern, int attributes,
                      FindRecord& record, FindFilter filter) {
    record.pending.clear();
    record.read.reset();
    record.next = 0;
    record.directory.reset();
    if (!directory) return DOS_PATH_NOT_FOUND;
    Enumeration found;
    found.filter = filter;
    record.keys_read_before = keys_read();
    const int error = dos_call([&] { return find_in(*directory, pattern, attributes, found); });
    if (error != DOS_OK) return error;
    return start_enumeration(found, directory, record);
}

int dos_read_directory(const DirectoryRef& directory, DirectorySnapshot& snapshot) {
    // A fresh read: an enumeration still served by the last one keeps it.
    snapshot.read = std::make_shared<DirectoryRead>();
    snapshot.directory = directory;
    if (!directory) return DOS_PATH_NOT_FOUND;
    return dos_call(
        [&] { return read_items(directory->fd(), directory->drive(), *snapshot.read); });
}

std::unique_ptr<DirectoryReadAhead> dos_walk_read_ahead(const DirectoryRef& start,
                                                        const DirectoryRef& target,
                                                        const std::vector<PlannedFind>& finds) {
    return dos_read_ahead_start(start, target, hide_entry_kinds, finds);
}

int dos_read_directory_ahead(DirectoryReadAhead* ahead, const DirectoryRef& directory,
                             const std::vector<std::string>& names, DirectorySnapshot& snapshot) {
    if (!ahead || !directory) return dos_read_directory(directory, snapshot);
    if (!names.empty()) {
        if (std::shared_ptr<DirectoryRead> read = ahead->take(names, *directory)) {
            // Counted as the walk's own read, which it stands for.
            ++counts.directory_reads;
            ++counts.reads_ahead;
            snapshot.directory = directory;
            snapshot.read = std::move(read);
            return DOS_OK;
        }
    }
    const int error = dos_read_directory(directory, snapshot);
    if (error == DOS_OK) ahead->seed(names, directory->fd(), *snapshot.read);
    return error;
}

int dos_find_first_from(DirectorySnapshot& snapshot, const std::string& pattern, int attributes,
                        FindRecord& record, FindFilter filter) {
    record.pending.clear();
    record.read.reset();
    record.next = 0;
    record.directory.reset();
    if (!snapshot.directory || !snapshot.read) return DOS_PATH_NOT_FOUND;
    Enumeration found;
    found.filter = filter;
    record.keys_read_before = keys_read();
    const int error =
        dos_call([&] { return find_in_snapshot(snapshot, pattern, attributes, found); });
    if (error != DOS_OK) return error;
    return start_enumeration(found, snapshot.directory, record);
}

std::uint64_t dos_directory_reads() {
    return counts.directory_reads;
}

std::uint64_t dos_directory_reads_ahead() {
    return counts.reads_ahead;
}

std::uint64_t dos_entry_lookups() {
    return counts.entry_lookups;
}

std::uint64_t dos_identity_checks() {
    return counts.identity_checks;
}

std::uint64_t dos_status_calls() {
    return counts.status_calls;
}

void dos_find_hide_entry_kinds(bool hide) {
    hide_entry_kinds = hide;
}

int dos_find_next(FindRecord& record) {
    return deliver(record);
}
