#include "platform/dos/copy_keeping.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "platform/dos/dos_host.h"

namespace {

constexpr unsigned PERMISSION_BITS = 0777;
// The owner's bits and everyone's write and execute stay; read only as the source allows.
constexpr unsigned KEPT_WITHOUT_READ = 0733;
constexpr unsigned GROUP_OTHER_READ = 0044;

constexpr const char* ACCESS_ACL = "system.posix_acl_access";
constexpr std::string_view SYSTEM_PREFIX = "system.";
// A privilege, or a hash or signature of the old bytes: never true of new content.
constexpr std::string_view NEVER_CARRIED[] = {"security.capability", "security.ima",
                                              "security.evm"};
// The host's largest attribute value and name list.
constexpr std::size_t ATTRIBUTE_BYTES = 65536;

// The stored ACL: a version word, then entries of a tag, a permission and
// an id, little-endian.
constexpr std::size_t ACL_HEADER = 4, ACL_ENTRY = 8;
constexpr unsigned ACL_VERSION = 2;
constexpr unsigned ACL_USER_OBJ = 0x01, ACL_GROUP_OBJ = 0x04, ACL_MASK = 0x10, ACL_OTHER = 0x20;

unsigned le_at(const std::string& bytes, std::size_t at, int count) {
    unsigned value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

void put_le16(std::string& bytes, std::size_t at, unsigned value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}

// The mode's share of the ACL put in it, so that setting the ACL never
// gives more than the mode: the owner's entry, the mask (the owning group's
// entry where there is none) and others' entry. False for bytes that are
// no ACL.
bool acl_with_mode(std::string& acl, unsigned mode) {
    if (acl.size() < ACL_HEADER || (acl.size() - ACL_HEADER) % ACL_ENTRY != 0 ||
        le_at(acl, 0, 4) != ACL_VERSION) {
        return false;
    }
    bool masked = false;
    for (std::size_t at = ACL_HEADER; at < acl.size(); at += ACL_ENTRY)
        masked = masked || le_at(acl, at, 2) == ACL_MASK;
    const unsigned group_tag = masked ? ACL_MASK : ACL_GROUP_OBJ;
    for (std::size_t at = ACL_HEADER; at < acl.size(); at += ACL_ENTRY) {
        const unsigned tag = le_at(acl, at, 2);
        if (tag == ACL_USER_OBJ) put_le16(acl, at + 2, mode >> 6 & 7);
        if (tag == group_tag) put_le16(acl, at + 2, mode >> 3 & 7);
        if (tag == ACL_OTHER) put_le16(acl, at + 2, mode & 7);
    }
    return true;
}

// A failed read that only says there is nothing to keep.
bool nothing_to_keep(int error) {
    return error == ENODATA || error == ENOTSUP;
}

bool carried(std::string_view name) {
    if (name.substr(0, SYSTEM_PREFIX.size()) == SYSTEM_PREFIX) return false;
    for (const std::string_view never : NEVER_CARRIED) {
        if (name == never) return false;
    }
    return true;
}

// The old file reached without following a link and without the right to
// read it: its attributes through its handle's /proc name, or, where /proc
// is missing, through a handle open for reading.
class OldFile {
  public:
    OldFile(int at, const std::string& name) {
        const bool proc_fds = host_has_proc_fds();
        constexpr int FLAGS = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
        fd_ = ::openat(at, name.c_str(), proc_fds ? O_PATH | FLAGS : O_RDONLY | O_NONBLOCK | FLAGS);
        if (fd_ >= 0 && proc_fds) std::snprintf(path_, sizeof path_, "/proc/self/fd/%d", fd_);
    }
    ~OldFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OldFile(const OldFile&) = delete;
    OldFile& operator=(const OldFile&) = delete;

    int fd() const { return fd_; }
    ssize_t list(char* names, std::size_t size) const {
        return path_[0] != '\0' ? ::listxattr(path_, names, size) : ::flistxattr(fd_, names, size);
    }
    // The value, or false with errno.
    bool get(const char* name, std::string& value) const {
        value.resize(ATTRIBUTE_BYTES);
        const ssize_t got = path_[0] != '\0' ? ::getxattr(path_, name, value.data(), value.size())
                                             : ::fgetxattr(fd_, name, value.data(), value.size());
        if (got < 0) return false;
        value.resize(static_cast<std::size_t>(got));
        return true;
    }

  private:
    int fd_ = -1;
    char path_[40] = {};
};

// The new file holds the value already (a file system that keeps it its own way).
bool attribute_shows(int fd, const char* name, const std::string& value) {
    // One byte more than the value: a longer one does not match.
    std::string held(value.size() + 1, '\0');
    const ssize_t got = ::fgetxattr(fd, name, held.data(), held.size());
    return got == static_cast<ssize_t>(value.size()) && held.compare(0, value.size(), value) == 0;
}

bool give_owner(int fd, const struct stat& made, const KeptAccess& kept) {
    if (made.st_uid == kept.uid && made.st_gid == kept.gid) return true;
    if (::fchown(fd, kept.uid, kept.gid) == 0) return true;
    struct stat now {};
    return ::fstat(fd, &now) == 0 && now.st_uid == kept.uid && now.st_gid == kept.gid;
}

bool give_attributes(int fd, const KeptAccess& kept) {
    for (const auto& [name, value] : kept.attributes) {
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0 &&
            !attribute_shows(fd, name.c_str(), value)) {
            return false;
        }
    }
    return true;
}

// None where the old file had none: a default ACL of the directory may have
// given the new file one.
bool give_acl(int fd, const KeptAccess& kept) {
    if (!kept.acl.empty()) {
        return ::fsetxattr(fd, ACCESS_ACL, kept.acl.data(), kept.acl.size(), 0) == 0 ||
               attribute_shows(fd, ACCESS_ACL, kept.acl);
    }
    if (::fremovexattr(fd, ACCESS_ACL) == 0 || nothing_to_keep(errno)) return true;
    return ::fgetxattr(fd, ACCESS_ACL, nullptr, 0) < 0 && nothing_to_keep(errno);
}

// Last: setting an ACL rewrites the mode's group and others' bits.
bool give_mode(int fd, const KeptAccess& kept) {
    if (::fchmod(fd, kept.mode) == 0) return true;
    struct stat now {};
    return ::fstat(fd, &now) == 0 && (now.st_mode & 07777) == kept.mode;
}

}  // namespace

unsigned kept_mode(unsigned old_mode, unsigned source_mode) {
    return old_mode & (KEPT_WITHOUT_READ | (source_mode & GROUP_OTHER_READ)) & PERMISSION_BITS;
}

int kept_access_read(int directory_fd, const std::string& name, std::uint64_t inode,
                     unsigned source_mode, KeptAccess& kept) {
    kept = KeptAccess{};
    const OldFile old(directory_fd, name);
    struct stat info {};
    if (old.fd() < 0 || ::fstat(old.fd(), &info) != 0) return errno;
    if (info.st_ino != inode || !S_ISREG(info.st_mode)) return ESTALE;
    kept.uid = info.st_uid;
    kept.gid = info.st_gid;
    kept.mode = kept_mode(info.st_mode, source_mode);

    if (old.get(ACCESS_ACL, kept.acl)) {
        if (!acl_with_mode(kept.acl, kept.mode)) return EINVAL;
    } else if (!nothing_to_keep(errno)) {
        return errno;
    } else {
        kept.acl.clear();
    }

    std::string names(ATTRIBUTE_BYTES, '\0');
    const ssize_t listed = old.list(names.data(), names.size());
    if (listed < 0) return nothing_to_keep(errno) ? 0 : errno;
    names.resize(static_cast<std::size_t>(listed));
    std::string value;
    for (std::size_t at = 0; at < names.size();) {
        const std::size_t end = names.find('\0', at);
        const std::string attribute = names.substr(at, end - at);
        at = end == std::string::npos ? names.size() : end + 1;
        if (!carried(attribute)) continue;
        if (old.get(attribute.c_str(), value)) {
            kept.attributes.emplace_back(attribute, value);
        } else if (!nothing_to_keep(errno) && errno != EACCES && errno != EPERM) {
            // What cannot be read is not the process's to keep; anything else is unknown.
            return errno;
        }
    }
    return 0;
}

bool kept_access_give(int fd, const struct stat& made, const KeptAccess& kept) {
    return give_owner(fd, made, kept) && give_attributes(fd, kept) && give_acl(fd, kept) &&
           give_mode(fd, kept);
}
