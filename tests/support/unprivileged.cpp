/*
 * Runs a test body in a forked child that has given up root, and brings its failures back to the
 * parent's test. In the child a gtest listener writes each failure to a pipe as a record, and a
 * last record says that the body came to its end. The parent reads the pipe until it closes,
 * collects the exit status, and succeeds only if both agree that nothing went wrong.
 * hand_to_unprivileged gives files to the same user and group beforehand, so that the child can
 * work on them.
 */
#include "support/unprivileged.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uid_t NOBODY_UID = 65534;
constexpr gid_t NOBODY_GID = 65534;

// What the child sends back, each as [kind][length][text].
constexpr char RECORD_FAILURE = 'F';
// Sent after the body returns or throws; its absence tells the parent that the process ended
// inside the body, even if with status 0.
constexpr char RECORD_FINISHED = 'D';

constexpr int CHILD_FAILED = 1;
constexpr int CHILD_NOT_DROPPED = 2;

// Reads errno, so call it straight after the failing call, before a close or other call can change
// it.
std::string error_text(const char* call) {
    return std::string(call) + ": " + std::strerror(errno);
}

// A pipe may take only part of the data, so the rest is sent in further writes. On an error it
// gives up silently; the parent then sees a cut or missing record.
void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void send_record(int fd, char kind, const std::string& text) {
    // The length goes in native byte order, as both ends are the same program. A failure "abc"
    // takes 1 + 4 + 3 = 8 bytes.
    const auto length = static_cast<std::uint32_t>(text.size());
    std::string record(1, kind);
    record.append(reinterpret_cast<const char*>(&length), sizeof length);
    record += text;
    write_all(fd, record.data(), record.size());
}

// Sent as each failure happens, so a later crash cannot lose it.
class FailureForwarder : public ::testing::EmptyTestEventListener {
  public:
    explicit FailureForwarder(int fd) : fd_(fd) {}
    void OnTestPartResult(const ::testing::TestPartResult& part) override {
        // Successes and skips are not forwarded and do not count towards the exit status.
        if (!part.failed()) return;
        ++failures_;
        std::ostringstream text;
        text << (part.file_name() != nullptr ? part.file_name() : "unknown file");
        if (part.line_number() >= 0) text << ":" << part.line_number();
        text << ": " << part.message();
        send_record(fd_, RECORD_FAILURE, text.str());
    }
    int failures() const { return failures_; }

  private:
    int fd_;
    int failures_ = 0;
};

// Returns true without changing anything when the process is not root. Otherwise the order
// matters: groups and gid go first, because after setuid the process may no longer change them.
bool drop_privileges(std::string& why) {
    if (::geteuid() != 0) return true;
    if (::setgroups(0, nullptr) != 0) {
        why = error_text("setgroups");
    } else if (::setgid(NOBODY_GID) != 0) {
        why = error_text("setgid");
    } else if (::setuid(NOBODY_UID) != 0) {
        why = error_text("setuid");
    } else if (::setuid(0) == 0) {
        // Getting root back must fail, or tests of denied access would prove nothing.
        why = "setuid(0) still succeeds";
    } else if (::getuid() != NOBODY_UID || ::geteuid() != NOBODY_UID || ::getgid() != NOBODY_GID ||
               ::getegid() != NOBODY_GID) {
        why = "the ids did not all change";
    } else {
        // setuid made /proc/self root's; the sanitizers read it when reporting.
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        return true;
    }
    return false;
}

// _exit runs no exit handlers and flushes no streams, so output still buffered has to be written
// here.
[[noreturn]] void leave_child(int status) {
    std::cout.flush();
    std::fflush(nullptr);
    ::_exit(status);
}

// Never returns: gtest's teardown and the parent's destructors are not the child's.
[[noreturn]] void run_child(int fd, const std::function<void()>& body) {
    // A body that crashes should leave no core file behind.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // Allocated with new because gtest's listener list takes ownership. It is added before the
    // privileges are dropped, so a failure to drop them reaches the parent too.
    auto* forwarder = new FailureForwarder(fd);
    ::testing::UnitTest::GetInstance()->listeners().Append(forwarder);
    std::string why;
    if (!drop_privileges(why)) {
        ADD_FAILURE() << "could not drop privileges: " << why;
        leave_child(CHILD_NOT_DROPPED);
    }
    // An exception must not get past here: it would unwind into the child's copy of the parent's
    // frames and carry on with the test there.
    try {
        body();
    } catch (const std::exception& thrown) {
        ADD_FAILURE() << "the body threw: " << thrown.what();
    } catch (...) {
        ADD_FAILURE() << "the body threw something that is not a std::exception";
    }
    send_record(fd, RECORD_FINISHED, "");
    leave_child(forwarder->failures() == 0 ? 0 : CHILD_FAILED);
}

// Returns at end of file, which comes only when every copy of the write end is closed; a read
// error also ends the data.
std::string read_all(int fd) {
    std::string data;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return data;
        data.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

// Has to name the same user that drop_privileges switches to, as files are handed over by this id.
uid_t unprivileged_uid() {
    return ::geteuid() == 0 ? NOBODY_UID : ::geteuid();
}

gid_t unprivileged_gid() {
    return ::geteuid() == 0 ? NOBODY_GID : ::getegid();
}

::testing::AssertionResult run_unprivileged(const std::function<void()>& body) {
    // Close-on-exec keeps a program started by the body from holding the write end open and so
    // keeping the parent waiting.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return ::testing::AssertionFailure() << error_text("pipe2");
    // Else the child's exit flush would repeat the parent's pending output.
    std::cout.flush();
    std::fflush(nullptr);
    // The body works on a copy of the memory: what it assigns to captured variables is lost, and
    // only files and the pipe's records outlive it.
    const pid_t child = ::fork();
    if (child < 0) {
        const std::string why = error_text("fork");
        ::close(ends[0]);
        ::close(ends[1]);
        return ::testing::AssertionFailure() << why;
    }
    if (child == 0) {
        ::close(ends[0]);
        run_child(ends[1], body);
    }
    ::close(ends[1]);
    // Read before waitpid: a child with more to say than the pipe holds would block in write and
    // never exit. The parent's own write end is closed by now, or the read would not end.
    const std::string report = read_all(ends[0]);
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return ::testing::AssertionFailure() << error_text("waitpid");
    }

    bool finished = false;
    std::vector<std::string> failures;
    constexpr std::size_t HEADER = 1 + sizeof(std::uint32_t);
    // at never passes the end, because a record is skipped only once it is known to be complete,
    // so the subtraction cannot wrap.
    for (std::size_t at = 0; report.size() - at >= HEADER;) {
        std::uint32_t length = 0;
        // Copied with memcpy because the length sits at an odd offset, not aligned for a direct
        // read.
        std::memcpy(&length, report.data() + at + 1, sizeof length);
        if (report.size() - at - HEADER < length) break;  // cut off by the child's end
        const char kind = report[at];
        if (kind == RECORD_FAILURE) failures.push_back(report.substr(at + HEADER, length));
        if (kind == RECORD_FINISHED) finished = true;
        at += HEADER + length;
    }

    // Exit status and records are checked separately: a body that calls exit(0) leaves a zero
    // status but no finished record.
    const bool clean_exit = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (clean_exit && finished && failures.empty()) return ::testing::AssertionSuccess();
    ::testing::AssertionResult result = ::testing::AssertionFailure();
    result << "the child running as uid " << unprivileged_uid();
    if (WIFSIGNALED(status)) {
        result << " was killed by signal " << WTERMSIG(status) << " ("
               << ::strsignal(WTERMSIG(status)) << ")";
    } else {
        result << " exited with status " << WEXITSTATUS(status);
    }
    // Tells a crash or early exit inside the body from failures recorded by one that ran to its
    // end.
    if (!finished) result << " before the body finished";
    for (const std::string& failure : failures)
        result << "\n" << failure;
    return result;
}

// False means that some entry could not be changed; those already handed over stay so.
bool hand_to_unprivileged(const std::string& path) {
    if (::geteuid() != 0) return true;
    const uid_t uid = unprivileged_uid();
    const gid_t gid = unprivileged_gid();
    struct stat top {};
    // lstat and lchown act on a link itself, so its target keeps its owner.
    if (::lstat(path.c_str(), &top) != 0 || ::lchown(path.c_str(), uid, gid) != 0) return false;
    if (!S_ISDIR(top.st_mode)) return true;
    std::error_code error;
    // By default the iterator does not enter links to directories, so the walk stays below path.
    for (fs::recursive_directory_iterator entry(path, error), end; !error && entry != end;
         entry.increment(error)) {
        if (::lchown(entry->path().c_str(), uid, gid) != 0) return false;
    }
    // An error ends the loop just as the last entry does, so it must be told apart here.
    return !error;
}
