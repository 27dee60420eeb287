// The DISKWRANGLER_DRIVES text on any bytes. The configuration only reads the
// file system (realpath), so this runs against the real one: a mapped
// directory may or may not exist.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_host.h"

namespace {

// Compares the current drive and, for each drive, the three fields the checks below read; a
// difference in any other field would pass unseen by both the refusal check and the repeat check.
bool same_state(const DosState& a, const DosState& b) {
    if (a.current_drive != b.current_drive) return false;
    for (int d = 0; d < DRIVE_COUNT; ++d) {
        const DriveState& x = a.drives[d];
        const DriveState& y = b.drives[d];
        if (x.mapped != y.mapped || x.root != y.root || x.current != y.current) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The variable is a C string: it ends at its first NUL.
    const std::string mapping(reinterpret_cast<const char*>(data), size);
    const std::string working = "/tmp/dw-fuzz-working/sub";
    std::string message;
    // The drive state outlives a call, so every input starts from the same mapping of C to /;
    // otherwise a result could depend on the inputs run before it.
    dos_drives_configure("C=/", "/", message);
    const DosState before = dos_state();

    const int result = dos_drives_configure(mapping.c_str(), working, message);
    FUZZ_CHECK(result == 0 || result == -1, "a result other than 0 and -1");
    const DosState after = dos_state();
    // A refusal must leave the state taken before the call. The checks further down describe an
    // accepted text, hence the early return.
    if (result != 0) {
        FUZZ_CHECK(!message.empty(), "a refusal that says nothing");
        FUZZ_CHECK(message.find(DRIVES_VARIABLE) == 0, "a refusal that does not name the variable");
        FUZZ_CHECK(same_state(before, after), "a refused text changed the drives");
        return 0;
    }
    FUZZ_CHECK(message.empty(), "an accepted text with a message");
    FUZZ_CHECK(after.current_drive >= 0 && after.current_drive < DRIVE_COUNT,
               "the current drive is no drive");
    FUZZ_CHECK(after.drives[after.current_drive].mapped, "the current drive is not mapped");
    for (int d = 0; d < DRIVE_COUNT; ++d) {
        const DriveState& drive = after.drives[d];
        // An index is the letter's distance from 'A', so C is drive 2.
        if (d > LAST_DRIVE_LETTER - 'A')
            FUZZ_CHECK(!drive.mapped, "a letter the drive lists cannot offer is mapped");
        if (!drive.mapped) {
            FUZZ_CHECK(drive.root.empty() && drive.current.empty(),
                       "an unmapped drive with a path");
            continue;
        }
        // A lone / fails this test, since its last character is the slash; a drive on the file
        // system's root has to hold an empty root.
        FUZZ_CHECK(drive.root.empty() || (drive.root[0] == '/' && drive.root.back() != '/'),
                   "a root that is not an absolute path without a trailing slash");
        for (const std::string& part : drive.current) {
            FUZZ_CHECK(
                !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos,
                "a current directory with a part that is no name");
        }
        if (d != after.current_drive)
            FUZZ_CHECK(drive.current.empty(), "another drive off its root");
    }
    // The second call starts from the drives the first one left, not from C=/, so equality shows
    // that the old mapping does not leak into the new one. The && makes sure dos_state() is read
    // after that call.
    const DosState first = after;
    std::string message_again;
    FUZZ_CHECK(dos_drives_configure(mapping.c_str(), working, message_again) == 0 &&
                   same_state(first, dos_state()),
               "the same text configured twice differs");
    return 0;
}
