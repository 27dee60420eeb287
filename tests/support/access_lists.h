#pragma once
// POSIX access ACLs and extended attributes as the host stores them, set and
// read through the attribute calls themselves (no acl tools on the machine):
// the fixtures of the tests that prove what a replaced file keeps.

#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* ACCESS_ACL = "system.posix_acl_access";
inline constexpr const char* DEFAULT_ACL = "system.posix_acl_default";
inline constexpr unsigned ACL_USER_OBJ = 0x01, ACL_USER = 0x02, ACL_GROUP_OBJ = 0x04,
                          ACL_GROUP = 0x08, ACL_MASK = 0x10, ACL_OTHER = 0x20;
inline constexpr std::uint32_t ACL_NO_ID = 0xFFFFFFFF;

struct AclEntry {
    unsigned tag;
    unsigned perm;
    std::uint32_t id = ACL_NO_ID;
    bool operator==(const AclEntry&) const = default;
};

// Version 2, then each entry's tag, permission and id, little-endian; the
// entries must come in tag order, ids rising.
inline std::string acl_bytes(const std::vector<AclEntry>& entries) {
    std::string bytes;
    const auto put = [&](std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            bytes += static_cast<char>(value >> (8 * i) & 0xFF);
    };
    put(2, 4);
    for (const AclEntry& entry : entries) {
        put(entry.tag, 2);
        put(entry.perm, 2);
        put(entry.id, 4);
    }
    return bytes;
}

// 0, or the errno.
inline int set_attribute(const std::string& path, const char* name, const std::string& value) {
    return ::lsetxattr(path.c_str(), name, value.data(), value.size(), 0) == 0 ? 0 : errno;
}

// The value; nullopt when there is none (errno then says why).
inline std::optional<std::string> attribute_of(const std::string& path, const char* name) {
    std::string value(65536, '\0');
    const ssize_t got = ::lgetxattr(path.c_str(), name, value.data(), value.size());
    if (got < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(got));
    return value;
}

inline int set_acl(const std::string& path, const char* which,
                   const std::vector<AclEntry>& entries) {
    return set_attribute(path, which, acl_bytes(entries));
}

// The access ACL's entries; nullopt for a file without one.
inline std::optional<std::vector<AclEntry>> acl_of(const std::string& path) {
    const std::optional<std::string> bytes = attribute_of(path, ACCESS_ACL);
    if (!bytes) return std::nullopt;
    const auto at = [&](std::size_t offset, int count) {
        std::uint32_t value = 0;
        for (int i = count - 1; i >= 0; --i)
            value = value << 8 |
                    static_cast<unsigned char>((*bytes)[offset + static_cast<std::size_t>(i)]);
        return value;
    };
    std::vector<AclEntry> entries;
    for (std::size_t offset = 4; offset + 8 <= bytes->size(); offset += 8)
        entries.push_back({at(offset, 2), at(offset + 2, 2), at(offset + 4, 4)});
    return entries;
}
