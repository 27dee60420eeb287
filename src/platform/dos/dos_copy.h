#pragma once
// A copy that is complete or absent. Its bytes go to a new file under a
// temporary name in the target directory, which takes the destination's name
// only once it is whole, timed and closed: until then whatever the name held
// stands as it was, and a copy that fails or is cut short leaves nothing. A
// hard link at the destination is thereby replaced, never written through.
// Where nothing stands under the name, the new file has no name at all until
// it is whole (O_TMPFILE, where the file system has it): one directory change
// instead of two, and nothing a kill could leave behind.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dos/dos_entry.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_time.h"

// Every temporary's name: this hidden prefix and a random part, never the
// destination's own name (which may already be as long as a name can be).
inline constexpr const char* COPY_TEMPORARY_PREFIX = ".dw~";

// What a name in a directory holds now, links not followed.
struct CopyDestination {
    bool exists = false;
    bool is_link = false;
    bool is_regular = false;
    bool read_only = false;  // as host_read_only says, for this user
    bool is_source = false;  // a file open for reading: a copy's own source
    std::uint64_t inode = 0;
    unsigned mode = 0;  // the permission bits
    unsigned uid = 0;
    unsigned gid = 0;
    std::string name;  // the name looked at
};
// 0 (also when nothing is there), or a DOS error code.
int dos_copy_destination(const DirectoryRef& directory, const std::string& name,
                         CopyDestination& found);
// How many names dos_copy_destination has looked at (one status call each).
std::uint64_t dos_copy_destination_lookups();

// Each name the directory holds now, "." and ".." left out, exact bytes, from
// one reading of it. 0, or a DOS error code (a directory that may be entered
// but not read, say): then nothing is known of its names.
int dos_directory_names(const DirectoryRef& directory,
                        const std::function<void(std::string_view)>& each);

// What a clone of the whole source into the temporary came to.
enum class CloneOutcome {
    cloned,       // the temporary holds the whole source, its blocks shared
    unsupported,  // these two file systems cannot clone (or are two): nor will the next file
    declined,     // not this file (no room for the clone's records, ...): the temporary is empty
    failed,       // it broke off: the temporary is no copy
};

// The host's whole-file clone (FICLONE), or one a test puts in its place:
// 0, or the errno the host gave.
using CloneCall = int (*)(int source_fd, int target_fd);
// nullptr puts back the host's own.
void set_clone_call(CloneCall call);

class PendingCopy {
  public:
    PendingCopy() = default;
    // A copy not finished is discarded.
    ~PendingCopy();
    PendingCopy(const PendingCopy&) = delete;
    PendingCopy& operator=(const PendingCopy&) = delete;

    // Creates the temporary in the directory for a copy of source (a handle
    // open for reading at its start) that will replace `replaced` (nothing,
    // when it does not exist). A new file's mode is the source's permission
    // bits with the owner's read and write, less the umask. A replaced file's
    // owner, group, access ACL and readable extended attributes go to the
    // temporary, with its mode less group and others' read where the source
    // lacks it (copy_keeping.h); where any of that cannot be given, the copy
    // is refused: clone, fill and finish then fail. Never a set-id or sticky
    // bit. 0, or a DOS error code.
    int begin(int source, const DirectoryRef& directory, const CopyDestination& replaced);
    // The source cloned whole into the temporary, where the file system can:
    // no data is copied and no space is taken for it. Anything but cloned
    // leaves the temporary empty for fill, except failed, after which the
    // copy must be discarded. A clone said to be made that does not hold the
    // source's size is taken as declined: the data is copied after all.
    CloneOutcome clone();
    // The source's bytes into the temporary; false when it is not whole: a
    // write failed, the source ended short of its size at begin, or the
    // watch stopped it.
    bool fill(CopyWatch* watch = nullptr);
    // The source's size when the copy began.
    std::uint64_t source_size() const { return source_size_; }
    // Sets the modification time, closes the temporary and gives it the name
    // (which must still hold what begin was told it held). False, and nothing
    // of the copy left, when any of it fails, and when the temporary's name
    // or the name does not hold the copy's own file at the rename.
    bool finish(const std::string& name, const FileTime& time);
    // After a finish that failed: the name, told free at begin, held a file
    // by then (another program made one meanwhile).
    bool name_was_taken() const { return taken_; }
    // Removes the temporary.
    void discard();
    // Removes the temporary's name at once, and leaves its descriptor to the
    // program's end: freeing the pages of gigabytes copied takes a tenth of
    // a second and more, which the program ending after ESC must not wait for.
    void abandon();

    // The finished copy's inode.
    std::uint64_t inode() const { return inode_; }

  private:
    bool finish_nameless(const std::string& name, const FileTime& time);
    bool restart();

    DirectoryRef directory_;
    std::string temporary_;
    int handle_ = 0;
    int source_ = 0;
    std::uint64_t source_size_ = 0;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    bool replacing_ = false;
    bool nameless_ = false;
    bool refused_ = false;  // what the replaced file keeps could not be given
    bool taken_ = false;
};

// A file with no name in the directory (O_TMPFILE), for a copy that will
// take a name where nothing stands: -1 with errno where the file system
// cannot make one, or where /proc, the fallback to name it by, is missing.
int dos_create_nameless(int directory_fd, unsigned mode);
// Gives a nameless file its name, never over anything that stands there: by
// its handle where the kernel lets this user, else by its /proc name. 0, or
// the errno (EEXIST: the name holds something); never the disk-error box.
int dos_link_nameless(int handle, int directory_fd, const std::string& name);

// A hook a test puts just before a copy's temporary is renamed: what another
// program does to the directory meanwhile. nullptr for none.
using NamingHook = void (*)(int directory_fd, const char* temporary);
void set_naming_hook(NamingHook hook);

// A new, empty regular file under the name for writing, mode 0666 less the
// umask, or an existing file's permission bits (never wider than 0666): an
// existing file of that name is replaced (its other names keep their bytes),
// never written through. DOS_ACCESS_DENIED for a link, a directory, a
// special file or a read-only file there.
int dos_create_replacing(const DirectoryRef& directory, const std::string& name, int& handle);
