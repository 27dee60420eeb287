#pragma once
// DOS-style file services over the host's files, by DOS path (see
// dos_drive.h). Results are 0 or a DOS error code (dos_errors.h). A device
// error is offered to the critical-error hook from inside the call, and the
// call is repeated when the hook returns; a full disk is a short write.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dos/dos_time.h"

inline constexpr int ACCESS_READ = 0;
inline constexpr int ACCESS_WRITE = 1;
inline constexpr int ACCESS_READ_WRITE = 2;

// Handles are never 0, 1 or 2: a handle of 0 can mean "none" to callers.
inline constexpr int FIRST_FILE_HANDLE = 3;

// Opens an existing regular file. -1 for an access mode outside 0-3;
// DOS_INVALID_ACCESS for 3; DOS_ACCESS_DENIED for a directory, a special file,
// or writing to a read-only file.
int dos_open(const std::string& path, int access, int& handle);
// Creates or truncates a file for writing, mode 0666 less the umask (0444 with
// the read-only attribute; the other attributes have no host meaning). An
// existing name is reused in its own case. DOS_ACCESS_DENIED for an existing
// read-only file, directory or special file, and for a file open for reading
// through another handle (a copy onto its own source would destroy it).
int dos_create(const std::string& path, int attributes, int& handle);
// Fewer bytes than asked only at the end of the file.
int dos_read(int handle, void* buffer, std::size_t count, std::size_t& read);
// Fewer bytes than asked, and 0, when the disk is full.
int dos_write(int handle, const void* data, std::size_t count, std::size_t& written);
// Told the bytes copied so far between the chunks of a copy; false stops it.
class CopyWatch {
  public:
    virtual bool go_on(std::uint64_t copied) = 0;

  protected:
    ~CopyWatch() = default;
};

// Copies the rest of source, from its offset, onto target at its offset,
// in the kernel where it can. The outcome is that of a loop of 8192-byte
// dos_read and dos_write calls: false when a read failed or a write was short
// or failed, where the copy stops (a full disk keeps the part that fitted);
// device errors go to the critical-error hook. A source whose blocks took
// less than its size when it was opened is sparse: only its data is copied,
// each extent at its offset, and the target's length set, so that its holes
// stay holes (where the file system can tell them, and the target ends at
// its offset). copied, when given, receives how far the copy reached from
// the source's offset: the bytes written, and a sparse source's holes.
// Between chunks the back end's safe point may end the program, and the
// watch, when given, may stop the copy (false). size, when known, is what
// the rest held at the open: a copy that reaches it where the kernel says no
// more (a short answer) has ended, with no call to see nothing after it.
inline constexpr std::uint64_t COPY_SIZE_UNKNOWN = UINT64_MAX;
bool dos_copy_rest(int source, int target, std::uint64_t* copied = nullptr,
                   CopyWatch* watch = nullptr, std::uint64_t size = COPY_SIZE_UNKNOWN);

// The kernel's copy of one chunk (copy_file_range from both offsets), or
// one a test puts in its place: the bytes copied, 0 at the end, -1 with errno.
using CopyChunkCall = long (*)(int source_fd, int target_fd, std::size_t bytes);
// nullptr puts back the host's own.
void set_copy_chunk_call(CopyChunkCall call);
// The loop's read (read(2)), or one a test puts in its place: the bytes read,
// 0 at the end, -1 with errno. A device error it gives goes to the hook.
using CopyReadCall = long (*)(int source_fd, void* buffer, std::size_t bytes);
void set_copy_read_call(CopyReadCall call);

// The whole of source (size bytes from its offset, no more) onto target, by
// the same calls as dos_copy_rest, for work done ahead of the run: no hook,
// no safe point: any error, or a source not of that size, is just false.
bool dos_copy_quietly(int source, int target, std::uint64_t size);

// Back to the file's start, for reading it again. 0, or a DOS error code.
int dos_rewind(int handle);

int dos_close(int handle);
// Closes a handle with no call to the critical-error hook: a cleanup on the
// way out of a failure, or of the program, that must not wait for a key.
void dos_close_quietly(int handle);

// Deletes a file (a link itself, not what it points to). A directory or a
// read-only file is refused with DOS_ACCESS_DENIED, as on DOS.
int dos_delete(const std::string& path);
// The attribute byte find-first would report for the entry.
int dos_get_attributes(const std::string& path, int& attributes);

int dos_get_file_time(int handle, FileTime& time);
// Sets the modification time to the host time in `time`, to the nanosecond.
int dos_set_file_time(int handle, const FileTime& time);

// 1 when both paths reach one host file (two drive letters, a link, a hard
// link), 0 otherwise, also when either is missing.
int dos_same_file(const std::string& first, const std::string& second);
