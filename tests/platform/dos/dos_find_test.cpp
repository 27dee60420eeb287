/*
 * Checks DOS-style directory searches against real files in a temporary tree that the fixture maps
 * to drive C:. Tests build a tree, run a find-first and then find-next until a non-zero code ends
 * the loop, and compare the delivered names, attributes, sizes or dates with fixed expectations.
 * Some searches read the directory themselves. Others are served from a snapshot, which needs the
 * directory opened and then read before the first search. Two running counters, directory reads
 * and entry lookups, show how much work a search caused, so tests compare their values before and
 * after rather than the totals.
 */
#include "platform/dos/dos_find.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_errors.h"
#include "support/temp_tree.h"
#include "support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

// Read-only is left out because it selects nothing: ro.txt is listed even with an attribute set of
// 0. Volume is left out because a search that asks for it delivers no entries here.
constexpr int ALL = ATTRIBUTE_HIDDEN | ATTRIBUTE_SYSTEM | ATTRIBUTE_DIRECTORY;

// The brackets keep boundaries visible, so {"a", "b"} becomes "[a][b]" and cannot be confused with
// one name "ab" or a name holding a space. An empty list gives an empty string.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += "[" + name + "]";
    return text;
}

// Seconds since the epoch of a local date and time.
std::int64_t local_time(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value makes mktime work out whether daylight saving applies on that date. With 0,
    // a summer date such as 1 June 1975 would come out an hour off in zones that had it.
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local));
}

class DosFindTest : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body, so no search runs against an
    // unmapped drive.
    void SetUp() override {
        std::string message;
        ASSERT_EQ(dos_drives_configure(("C=" + root).c_str(), root, message), 0) << message;
    }
    // Runs before the fixture's members are destroyed, so the drives are configured anew while the
    // temporary tree still exists.
    void TearDown() override {
        std::string message;
        dos_drives_configure(nullptr, fs::current_path().string(), message);
    }
    std::string path(const std::string& relative) const { return tree.path(relative); }
    void file(const std::string& relative, const std::string& content = "data") {
        tree.file(relative, content);
    }
    void dir(const std::string& relative) { tree.directory(relative); }
    void set_mtime(const std::string& relative, std::int64_t seconds) {
        // Zeroing both entries leaves the nanoseconds of the modification time at 0. The access
        // time is marked to stay as it is, and the no-follow flag makes a link's own time change
        // rather than its target's.
        struct timespec times[2] = {};
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = static_cast<time_t>(seconds);
        ASSERT_EQ(::utimensat(AT_FDCWD, path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    // Every entry an enumeration delivers, in order.
    std::vector<std::string> names(const std::string& pattern, int attributes) {
        // Any non-zero code ends the loop, so a pattern without matches, a failing path and a
        // normal end all look alike here. Tests that care which one it was call dos_find_first
        // directly.
        std::vector<std::string> found;
        FindRecord record;
        for (int rc = dos_find_first(pattern, attributes, record); rc == 0;
             rc = dos_find_next(record)) {
            found.push_back(record.name);
        }
        return found;
    }
    // The default set admits hidden, system and directory entries, so any kind can be fetched by
    // its name. A failed search is recorded but does not stop the test, and the record is returned
    // regardless.
    FindRecord entry(const std::string& pattern, int attributes = ALL) {
        FindRecord record;
        EXPECT_EQ(dos_find_first(pattern, attributes, record), 0) << pattern;
        return record;
    }

    // The tree most cases list: files of every kind in one directory.
    void make_mixed_directory() {
        // Makes fifteen entries: nine files, two directories, a fifo and three links. The expected
        // lists and the lookup counts in the filter test depend on exactly this set, so adding an
        // entry means changing them too.
        file("a.txt");
        file("B.TXT");
        file("c.doc");
        file("noext");
        file(".hidden");
        file("with space.txt");
        file("caf\xC3\xA9.txt");
        file("bad\xFF.txt");
        file("ro.txt");
        ::chmod(path("ro.txt").c_str(), 0444);
        dir("sub");
        dir(".hdir");
        ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
        // The target is never created, so following this link fails. The next link points at
        // itself and fails as well; both are expected to show up as system entries.
        fs::create_symlink(path("missing"), path("dangling"));
        fs::create_symlink(path("loop"), path("loop"));
        fs::create_directory_symlink(path("sub"), path("dirlink"));
    }

    TempTree tree{"dw_find_"};
    const std::string root = tree.root();
};

TEST(DosPattern, wild_cards_match_as_on_dos_ignoring_ascii_case) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // A "?" takes exactly one character: the two bytes of an accented letter count as one, and so
    // does a stray byte that is not valid UTF-8. "*.*" also takes names without a dot, "README.*"
    // takes plain "readme", and a trailing dot as in "*." asks for names with no extension.
    const Case cases[] = {
        {"*.*", "a.txt", true},          {"*.*", "noext", true},
        {"*.*", ".bashrc", true},        {"*", "a.b.c", true},
        {"*.TXT", "a.txt", true},        {"*.TXT", "a.txt.bak", false},
        {"*.txt", "TXT", false},         {"?.TXT", "a.txt", true},
        {"?.TXT", "ab.txt", false},      {"A?C", "AC", false},
        {"caf?", "caf\xC3\xA9", true},   {"caf??", "caf\xC3\xA9", false},
        {"*?", "\xC3\xA9", true},        {"?", "\xFF", true},
        {"*.", "noext", true},           {"*.", "a.txt", false},
        {"NOEXT.", "noext", true},       {"README.*", "readme", true},
        {"README.*", "readmex", false},  {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},      {"", "a", false},
        {"\xC3\xA9", "\xC3\x89", false},  // only ASCII letters fold
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos_pattern_matches(c.pattern, c.name), c.matches)
            << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
    }
}

TEST_F(DosFindTest, patterns_and_attribute_sets_choose_the_entries_in_name_order) {
    make_mixed_directory();
    // The order ignores ASCII case and otherwise goes by byte. "B.TXT" comes before "bad\xFF.txt"
    // because after the equal letter b the dot sorts below a, and "c.doc" precedes the accented
    // name for the same reason.
    const std::vector<std::string> plain = {"a.txt",  "B.TXT",           "bad\xFF.txt",
                                            "c.doc",  "caf\xC3\xA9.txt", "noext",
                                            "ro.txt", "with space.txt"};
    struct Case {
        const char* pattern;
        int attributes;
        std::vector<std::string> expected;
    };
    // Hidden, system and directory bits add kinds to the plain files instead of narrowing the
    // list. An entry needs all of its own such bits asked for: .hdir is absent with hidden alone
    // or directory alone and appears only when both are given. No "." or ".." entry is expected in
    // any list.
    const Case cases[] = {
        {"*.*", 0, plain},
        {"*", 0, plain},
        {"*.TXT",
         0,
         {"a.txt", "B.TXT", "bad\xFF.txt", "caf\xC3\xA9.txt", "ro.txt", "with space.txt"}},
        {"?.TXT", 0, {"a.txt", "B.TXT"}},
        {"*.", 0, {"noext"}},
        {"NOEXT", 0, {"noext"}},
        {"WITH SPACE.TXT", 0, {"with space.txt"}},
        {"*.*",
         ATTRIBUTE_HIDDEN,
         {".hidden", "a.txt", "B.TXT", "bad\xFF.txt", "c.doc", "caf\xC3\xA9.txt", "noext", "ro.txt",
          "with space.txt"}},
        {"*.*",
         ATTRIBUTE_SYSTEM,
         {"a.txt", "B.TXT", "bad\xFF.txt", "c.doc", "caf\xC3\xA9.txt", "dangling", "fifo", "loop",
          "noext", "ro.txt", "with space.txt"}},
        {"*.*",
         ATTRIBUTE_DIRECTORY,
         {"a.txt", "B.TXT", "bad\xFF.txt", "c.doc", "caf\xC3\xA9.txt", "dirlink", "noext", "ro.txt",
          "sub", "with space.txt"}},
        {"*.*",
         ATTRIBUTE_HIDDEN | ATTRIBUTE_DIRECTORY,
         {".hdir", ".hidden", "a.txt", "B.TXT", "bad\xFF.txt", "c.doc", "caf\xC3\xA9.txt",
          "dirlink", "noext", "ro.txt", "sub", "with space.txt"}},
        {"*.*", ATTRIBUTE_READ_ONLY, plain},
        {"S*", ALL, {"sub"}},
        {"*.*", ATTRIBUTE_VOLUME, {}},
        {"*.xyz", ALL, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(joined(names(c.pattern, c.attributes)), joined(c.expected))
            << "pattern " << c.pattern << " attributes 0x" << std::hex << c.attributes;
    }
}

TEST_F(DosFindTest, each_kind_of_entry_has_its_attribute_byte) {
    make_mixed_directory();
    struct Case {
        const char* name;
        int attribute;
        bool is_link;
    };
    // A leading dot makes an entry hidden, and missing write permission makes it read-only. A link
    // takes the kind of what it leads to, so dirlink is a directory, while is_link still tells it
    // from sub.
    const Case cases[] = {
        {"a.txt", 0, false},
        {"ro.txt", ATTRIBUTE_READ_ONLY, false},
        {".hidden", ATTRIBUTE_HIDDEN, false},
        {"sub", ATTRIBUTE_DIRECTORY, false},
        {".hdir", ATTRIBUTE_HIDDEN | ATTRIBUTE_DIRECTORY, false},
        {"fifo", ATTRIBUTE_SYSTEM, false},
        {"dangling", ATTRIBUTE_SYSTEM, true},
        {"loop", ATTRIBUTE_SYSTEM, true},
        {"dirlink", ATTRIBUTE_DIRECTORY, true},
    };
    for (const Case& c : cases) {
        const FindRecord record = entry(c.name);
        EXPECT_EQ(record.name, c.name);
        EXPECT_EQ(record.attribute, c.attribute) << c.name;
        EXPECT_EQ(record.is_link, c.is_link) << c.name;
    }
    EXPECT_EQ(entry("sub").size, 0u) << "directories report no size";
    // The helper's default content is "data", hence four bytes.
    EXPECT_EQ(entry("a.txt").size, 4u);
}

TEST_F(DosFindTest, a_name_without_wild_cards_finds_one_entry_the_exact_case_first) {
    // These names differ only in case, so the test needs a file system that keeps all three apart.
    file("readme.txt");
    file("README.TXT");
    file("ReadMe.Txt");
    struct Case {
        const char* typed;
        const char* found;
    };
    const Case cases[] = {
        {"readme.txt", "readme.txt"},
        {"ReadMe.Txt", "ReadMe.Txt"},
        {"README.TXT", "README.TXT"},
        {"rEADME.TXT", "README.TXT"},  // none exact: the first in name order
    };
    for (const Case& c : cases) {
        EXPECT_EQ(joined(names(c.typed, 0)), joined({c.found})) << c.typed;
    }
    // With a wild card, all three twins are delivered. Bytes break the tie: E (0x45) sorts below e
    // (0x65), so README.TXT precedes ReadMe.Txt, and R below r puts readme.txt last.
    EXPECT_EQ(joined(names("*.TXT", 0)), joined({"README.TXT", "ReadMe.Txt", "readme.txt"}))
        << "names equal but for case come upper case first";
}

TEST_F(DosFindTest, paths_in_the_pattern_resolve_like_any_dos_path) {
    dir("Sub/Inner");
    file("Sub/Inner/x.dat");
    file("top.dat");
    // From here on the current directory is Sub, so patterns without a leading backslash start
    // there, and ".." climbs back to the root where top.dat lies.
    ASSERT_EQ(dos_change_directory("SUB"), 0);
    EXPECT_EQ(joined(names("INNER\\*.DAT", 0)), joined({"x.dat"}));
    EXPECT_EQ(joined(names("C:\\SUB\\INNER\\X.DAT", 0)), joined({"x.dat"}));
    EXPECT_EQ(joined(names("..\\*.dat", 0)), joined({"top.dat"}));
    EXPECT_EQ(joined(names("C:*.*", ATTRIBUTE_DIRECTORY)), joined({"Inner"}))
        << "C: alone is the drive's current directory";
    // A leading backslash starts at the drive's root whatever the current directory is. The next
    // check mixes both slashes in one path and still reaches Sub/Inner.
    EXPECT_EQ(joined(names("\\*.dat", 0)), joined({"top.dat"}));
    EXPECT_EQ(joined(names("\\sub/inner/*", 0)), joined({"x.dat"}));
}

TEST_F(DosFindTest, failures_report_dos_codes) {
    file("only.txt");
    // One record goes through every failing call and then a successful one, so a failed find-first
    // must leave it fit for reuse.
    FindRecord record;
    // When the directory exists but nothing in it matches, the answer is file not found. When the
    // part before the last separator is missing, or is a file as in only.txt\*.*, it is path not
    // found.
    EXPECT_EQ(dos_find_first("*.xyz", ALL, record), DOS_FILE_NOT_FOUND);
    EXPECT_EQ(dos_find_first("missing.txt", ALL, record), DOS_FILE_NOT_FOUND);
    EXPECT_EQ(dos_find_first("nodir\\*.*", ALL, record), DOS_PATH_NOT_FOUND);
    EXPECT_EQ(dos_find_first("only.txt\\*.*", ALL, record), DOS_PATH_NOT_FOUND);
    EXPECT_EQ(dos_find_first("Q:\\*.*", ALL, record), DOS_INVALID_DRIVE);
    EXPECT_EQ(dos_find_first("sub\\", ALL, record), DOS_PATH_NOT_FOUND);
    // only.txt is the single entry, so this call uses up the listing and the next one must report
    // its end.
    ASSERT_EQ(dos_find_first("*.*", ALL, record), DOS_OK);
    EXPECT_EQ(dos_find_next(record), DOS_NO_MORE_FILES);
    EXPECT_EQ(dos_find_next(record), DOS_NO_MORE_FILES) << "and stays at the end";
}

// The names are the directory's at find-first; each entry's status is taken
// as it is delivered, so what a run did meanwhile (a page pause, a question)
// came before it.
TEST_F(DosFindTest, an_enumeration_lists_the_names_of_its_find_first_and_looks_each_up_late) {
    file("a1");
    file("a3", "three");
    file("a4");
    FindRecord record;
    ASSERT_EQ(dos_find_first("*", 0, record), 0);
    EXPECT_EQ(record.name, "a1");
    file("a2");  // a copy into the directory being walked
    file("a0");
    // A listed name that has vanished must be passed over without ending the enumeration or
    // raising an error.
    fs::remove(path("a3"));
    // The content grows from 4 bytes to 11 after the listing was taken. A size stored at
    // find-first would still say 4.
    file("a4", "grown since");
    ASSERT_EQ(dos_find_next(record), 0);
    EXPECT_EQ(record.name, "a4") << "a3 is gone by its turn; a2 and a0 came after the listing";
    EXPECT_EQ(record.size, 11u) << "its status as it is delivered";
    EXPECT_EQ(dos_find_next(record), DOS_NO_MORE_FILES);
}

// Every entry a find-first over a snapshot delivers, in order.
std::vector<std::string> snapshot_names(DirectorySnapshot& snapshot, const std::string& pattern,
                                        int attributes) {
    std::vector<std::string> found;
    FindRecord record;
    // dos_find_next receives only the record, so the record itself has to carry both its place and
    // the read it walks.
    for (int rc = dos_find_first_from(snapshot, pattern, attributes, record); rc == 0;
         rc = dos_find_next(record)) {
        found.push_back(record.name);
    }
    return found;
}

TEST_F(DosFindTest, enumerations_of_one_read_deliver_what_find_first_does) {
    make_mixed_directory();
    file("readme.txt");
    file("README.TXT");
    struct Case {
        const char* pattern;
        int attributes;
    };
    // Only the names are compared, so a pattern such as "a/b" passes when both ways deliver
    // nothing, even if their return codes differ.
    const Case cases[] = {
        {"*.*", 0},
        {"*.*", ALL | ATTRIBUTE_READ_ONLY},
        {"*.TXT", ATTRIBUTE_HIDDEN | ATTRIBUTE_SYSTEM},
        {"*.", 0},
        {"NOEXT", 0},
        {"readme.txt", 0},
        {"Readme.TXT", 0},  // none exact: the first twin in name order
        {".hidden", 0},     // there, but not asked for
        {".hidden", ATTRIBUTE_HIDDEN},
        {"sub", ATTRIBUTE_DIRECTORY},
        {"missing", ALL},
        {"a/b", ALL},
        {"*.*", ATTRIBUTE_VOLUME},
    };
    DirectoryRef directory;
    ASSERT_EQ(dos_open_directory("C:\\", directory), 0);
    DirectorySnapshot snapshot;
    // Taken before the snapshot is read, so the single read counted below is that one.
    const std::uint64_t reads_before = dos_directory_reads();
    ASSERT_EQ(dos_read_directory(directory, snapshot), 0);
    // All snapshot results are collected before names() is called, because those searches read the
    // directory themselves and would raise the counter being checked.
    std::vector<std::vector<std::string>> from_snapshot;
    for (const Case& c : cases)
        from_snapshot.push_back(snapshot_names(snapshot, c.pattern, c.attributes));
    EXPECT_EQ(dos_directory_reads() - reads_before, 1u) << "every enumeration served by one read";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(joined(from_snapshot[i]), joined(names(cases[i].pattern, cases[i].attributes)))
            << "pattern " << cases[i].pattern << " attributes 0x" << std::hex
            << cases[i].attributes;
    }
}

TEST_F(DosFindTest, a_filter_leaves_out_unlooked_what_the_listing_tells_cannot_pass) {
    make_mixed_directory();
    constexpr std::uint64_t EVERY_ENTRY = 15;
    struct Case {
        const char* pattern;
        int attributes;
        // The attribute set decides what a search may deliver, and the filter then demands certain
        // bits. {ATTRIBUTE_DIRECTORY, false} lets dirlink through, while FIND_DIRECTORIES_ONLY
        // keeps links out.
        FindFilter filter;
        std::vector<std::string> expected;
        std::uint64_t lookups;          // with the kinds the listing tells
        std::uint64_t lookups_unknown;  // with none
    };
    // The counts follow from what a listing can tell. Directories only: .hdir and sub, 2.
    // Directories with links: those plus three links that might lead to one, 5. System: the fifo
    // plus the three links, 4, though dirlink is then rejected. Hidden follows from the name, so
    // it costs 2 even with kinds unknown. Read-only needs the permissions, so all 15 are looked
    // up. No entry here has the archive bit, so that filter costs none. A name without wild cards
    // costs one lookup.
    const Case cases[] = {
        {"*.*", ALL | ATTRIBUTE_READ_ONLY, FIND_DIRECTORIES_ONLY, {".hdir", "sub"}, 2, EVERY_ENTRY},
        {"*.*", ALL, {ATTRIBUTE_DIRECTORY, false}, {".hdir", "dirlink", "sub"}, 5, EVERY_ENTRY},
        {"*", ALL, {ATTRIBUTE_HIDDEN, false}, {".hdir", ".hidden"}, 2, 2},
        {"*.*", ALL, {ATTRIBUTE_SYSTEM, false}, {"dangling", "fifo", "loop"}, 4, EVERY_ENTRY},
        {"*.*",
         ALL | ATTRIBUTE_READ_ONLY,
         {ATTRIBUTE_READ_ONLY, false},
         {"ro.txt"},
         EVERY_ENTRY,
         EVERY_ENTRY},
        {"*.txt", ALL, {ATTRIBUTE_ARCHIVE, false}, {}, 0, 0},
        {"dirlink", ALL, FIND_DIRECTORIES_ONLY, {}, 1, 1},
        {"SUB", ALL, FIND_DIRECTORIES_ONLY, {"sub"}, 1, 1},
    };
    DirectoryRef directory;
    ASSERT_EQ(dos_open_directory("C:\\", directory), 0);
    // However the test ends, the next one reads kinds again.
    struct KindsBack {
        ~KindsBack() { dos_find_hide_entry_kinds(false); }
    } kinds_back;
    for (const bool unknown : {false, true}) {
        // Must come before the read below, so that the snapshot is taken with the kinds hidden or
        // shown as this round wants.
        dos_find_hide_entry_kinds(unknown);
        for (const Case& c : cases) {
            const std::string label = std::string(c.pattern) + (unknown ? ", kinds unknown" : "");
            // Each case gets a fresh snapshot because a snapshot remembers its lookups. Sharing
            // one would let a later case profit from an earlier one and count too few.
            DirectorySnapshot snapshot;
            ASSERT_EQ(dos_read_directory(directory, snapshot), 0);
            const std::uint64_t before = dos_entry_lookups();
            std::vector<std::string> found;
            std::vector<int> attributes;
            FindRecord record;
            for (int rc = dos_find_first_from(snapshot, c.pattern, c.attributes, record, c.filter);
                 rc == 0; rc = dos_find_next(record)) {
                found.push_back(record.name);
                attributes.push_back(record.attribute);
            }
            // Checked before the loop below, whose calls to entry() look entries up on their own
            // and could move the counter.
            EXPECT_EQ(dos_entry_lookups() - before, unknown ? c.lookups_unknown : c.lookups)
                << label;
            EXPECT_EQ(joined(found), joined(c.expected)) << label;
            // Filtering must not alter what is reported, so each attribute is compared with that
            // of an unfiltered search for the same name.
            for (std::size_t i = 0; i < found.size(); ++i)
                EXPECT_EQ(attributes[i], entry(found[i]).attribute) << label << " " << found[i];
        }
    }
}

TEST_F(DosFindTest, a_snapshot_looks_up_each_entry_once_and_sees_the_directory_as_read) {
    for (const char* name : {"a1", "a3", "b.txt"})
        file(name);
    dir("sub");
    DirectoryRef directory;
    ASSERT_EQ(dos_open_directory("C:\\", directory), 0);
    DirectorySnapshot snapshot;
    ASSERT_EQ(dos_read_directory(directory, snapshot), 0);
    // Both changes fall after the read but before any lookup. The new a2 must stay unseen, and a3
    // is still listed but fails when its turn comes.
    file("a2");  // a copy into the directory being walked
    fs::remove(path("a3"));
    const std::uint64_t lookups_before = dos_entry_lookups();
    EXPECT_EQ(joined(snapshot_names(snapshot, "*", ATTRIBUTE_HIDDEN | ATTRIBUTE_SYSTEM)),
              joined({"a1", "b.txt"}))
        << "a name made after the read is not there; one removed since is simply gone";
    EXPECT_EQ(joined(snapshot_names(snapshot, "*.*", ALL | ATTRIBUTE_READ_ONLY)),
              joined({"a1", "b.txt", "sub"}));
    EXPECT_EQ(joined(snapshot_names(snapshot, "B.TXT", 0)), joined({"b.txt"}));
    // The failed lookup of a3 is remembered as well. Two of the searches pass over it, so trying
    // it again would make the count 5.
    EXPECT_EQ(dos_entry_lookups() - lookups_before, 4u)
        << "a1, a3 (gone), b.txt and sub, each once over three enumerations";
}

// What an enumeration delivers, name and size, in order.
struct Delivered {
    std::string name;
    std::uint64_t size;
    // Lets whole vectors be compared at once, with name and size both having to agree.
    bool operator==(const Delivered&) const = default;
    // GoogleTest finds this function by argument type and uses it to print readable entries when a
    // comparison fails.
    friend void PrintTo(const Delivered& d, std::ostream* os) { *os << d.name << " " << d.size; }
};

TEST_F(DosFindTest, many_names_up_to_the_longest_come_back_whole_in_order_with_their_own_sizes) {
    constexpr int COUNT = 1500;
    constexpr std::size_t LONGEST = 255;
    std::vector<Delivered> expected;
    for (int i = 0; i < COUNT; ++i) {
        // The number first sets the order; the mixed-case tail runs to 255 bytes.
        char number[8];
        // Zero padding makes name order equal number order: "0999" sorts before "1000", so the
        // expected list needs no sorting.
        std::snprintf(number, sizeof number, "%04d", i);
        std::string name = number;
        // Every third name has the full 255 bytes and the rest vary from 5 to 204. Number 1 gets
        // length 6 and becomes "0001Yx"; number 200 gets 5, so even the shortest has a tail.
        const std::size_t length = i % 3 == 0 ? LONGEST : 5 + static_cast<std::size_t>(i) % 200;
        while (name.size() < length)
            name += name.size() % 2 ? 'x' : 'Y';
        // The file holds as many bytes as its number, from 0 to 1499, so a size delivered with the
        // wrong name shows up.
        file(name, std::string(static_cast<std::size_t>(i), 'd'));
        expected.push_back({name, static_cast<std::uint64_t>(i)});
    }
    const auto collect = [](FindRecord& record, int rc) {
        std::vector<Delivered> found;
        for (; rc == 0; rc = dos_find_next(record))
            found.push_back({record.name, record.size});
        return found;
    };
    FindRecord own;
    // The record is passed by reference, so the search has filled it by the time the lambda's body
    // runs, whichever argument is evaluated first.
    EXPECT_EQ(collect(own, dos_find_first("C:\\*", 0, own)), expected)
        << "a find-first of its own read";
    DirectoryRef directory;
    ASSERT_EQ(dos_open_directory("C:\\", directory), 0);
    DirectorySnapshot snapshot;
    ASSERT_EQ(dos_read_directory(directory, snapshot), 0);
    FindRecord served;
    EXPECT_EQ(collect(served, dos_find_first_from(snapshot, "*.*", 0, served)), expected)
        << "a find-first served by a snapshot";
    FindRecord longest;
    // Entry 0 is one of the 255-byte names, because 0 is divisible by 3.
    ASSERT_EQ(dos_find_first_from(snapshot, expected[0].name, 0, longest), 0);
    EXPECT_EQ(longest.name.size(), LONGEST) << "a name of 255 bytes found by itself";
}

TEST_F(DosFindTest, enumerations_of_one_snapshot_interleave_each_with_its_own_places) {
    for (const char* name : {"a1.txt", "a2.doc", "b1.txt", "b2.doc"})
        file(name);
    dir("sub");
    DirectoryRef directory;
    ASSERT_EQ(dos_open_directory("C:\\", directory), 0);
    DirectorySnapshot snapshot;
    ASSERT_EQ(dos_read_directory(directory, snapshot), 0);
    const std::uint64_t lookups_before = dos_entry_lookups();
    FindRecord texts, everything, twin;
    std::vector<std::string> texts_seen, everything_seen;
    int texts_rc = dos_find_first_from(snapshot, "*.TXT", 0, texts);
    int everything_rc = dos_find_first_from(snapshot, "*.*", ALL, everything);
    // The *.TXT search ends after two rounds and the other after five, so the loop goes on until
    // both are done and checks that one ending does not disturb the other.
    while (texts_rc == 0 || everything_rc == 0) {
        if (texts_rc == 0) {
            texts_seen.push_back(texts.name);
            texts_rc = dos_find_next(texts);
        }
        if (everything_rc == 0) {
            everything_seen.push_back(everything.name);
            everything_rc = dos_find_next(everything);
        }
        // A third, with no wild card, started in the middle of the other two.
        if (texts_seen.size() == 1) {
            // The size is 1 only after the first round, so this runs once, while both outer
            // searches still have entries to deliver.
            ASSERT_EQ(dos_find_first_from(snapshot, "B2.DOC", 0, twin), 0);
            EXPECT_EQ(twin.name, "b2.doc");
            EXPECT_EQ(dos_find_next(twin), DOS_NO_MORE_FILES);
        }
    }
    EXPECT_EQ(joined(texts_seen), joined({"a1.txt", "b1.txt"}));
    EXPECT_EQ(joined(everything_seen), joined({"a1.txt", "a2.doc", "b1.txt", "b2.doc", "sub"}));
    EXPECT_EQ(dos_entry_lookups() - lookups_before, 5u) << "each entry once over the three";
}

TEST_F(DosFindTest, an_enumeration_keeps_its_read_when_the_snapshot_is_read_again_or_dropped) {
    for (const char* name : {"a", "b", "c"})
        file(name);
    DirectoryRef directory;
    ASSERT_EQ(dos_open_directory("C:\\", directory), 0);
    // Declared outside the block so that it outlives the snapshot it was started from.
    FindRecord record;
    std::vector<std::string> seen;
    {
        DirectorySnapshot snapshot;
        ASSERT_EQ(dos_read_directory(directory, snapshot), 0);
        ASSERT_EQ(dos_find_first_from(snapshot, "*", 0, record), 0);
        seen.push_back(record.name);
        file("a0");
        // Reads into the same snapshot while the record stands at "a". The record must keep the
        // earlier read alive, or its remaining names would change or vanish.
        ASSERT_EQ(dos_read_directory(directory, snapshot), 0);
        EXPECT_EQ(joined(snapshot_names(snapshot, "*", 0)), joined({"a", "a0", "b", "c"}))
            << "the new read sees the new name";
    }
    // Continues after the snapshot is destroyed. "b" and "c" must still come, and a0, which only
    // the second read saw, must not.
    for (int rc = dos_find_next(record); rc == 0; rc = dos_find_next(record))
        seen.push_back(record.name);
    EXPECT_EQ(joined(seen), joined({"a", "b", "c"})) << "the first read, to its end";
}

TEST_F(DosFindTest, an_enumeration_resumes_after_a_recursion_with_its_own_record) {
    dir("d1");
    dir("d2");
    file("d1/in1");
    file("d1/in2");
    file("z.txt");
    std::vector<std::string> visits;
    FindRecord outer;
    for (int rc = dos_find_first("*.*", ATTRIBUTE_DIRECTORY, outer); rc == 0;
         rc = dos_find_next(outer)) {
        visits.push_back(outer.name);
        // Plain files are listed along with the directories, so z.txt is recorded but not entered.
        if (!(outer.attribute & ATTRIBUTE_DIRECTORY)) continue;
        ASSERT_EQ(dos_enter_subdirectory(outer.name), 0);
        // A separate record for the inner search is what lets the outer one keep its place.
        FindRecord inner;
        for (int in = dos_find_first("*.*", 0, inner); in == 0; in = dos_find_next(inner)) {
            visits.push_back(outer.name + "/" + inner.name);
        }
        // Going back up comes before the outer find-next. Without it the next step would try to
        // enter d2 from inside d1.
        ASSERT_EQ(dos_change_directory(".."), 0);
    }
    EXPECT_EQ(joined(visits), joined({"d1", "d1/in1", "d1/in2", "d2", "z.txt"}));
}

TEST_F(DosFindTest, dates_are_packed_local_time_clamped_to_1980_to_2107) {
    file("y1999");
    file("y1975");
    file("y1980");
    file("y1979");
    file("y2150");
    file("y2107");
    set_mtime("y1999", local_time(1999, 12, 31, 23, 59, 59));
    set_mtime("y1975", local_time(1975, 6, 1, 12, 0, 0));
    set_mtime("y1980", local_time(1980, 1, 1, 0, 0, 0));
    set_mtime("y1979", local_time(1979, 12, 31, 23, 59, 59));
    set_mtime("y2150", local_time(2150, 3, 4, 5, 6, 7));
    set_mtime("y2107", local_time(2107, 12, 31, 23, 59, 58));
    struct Case {
        const char* name;
        unsigned date;
        unsigned time;
    };
    // The date packs years since 1980 from bit 9, the month from bit 5 and the day below. The time
    // packs hours from bit 11, minutes from bit 5 and seconds halved. 31 December 1999 gives 19 *
    // 512 + 12 * 32 + 31 = 10143.
    constexpr unsigned FIRST_DATE = (0 << 9) | (1 << 5) | 1;
    constexpr unsigned LAST_DATE = (127 << 9) | (12 << 5) | 31;
    // Seconds are halved and rounded down, so 59 and 58 both become 29, and y1999 and y2107 share
    // this value.
    constexpr unsigned LAST_TIME = (23 << 11) | (59 << 5) | 29;
    // Clamping replaces date and time together. y1979 was set one second before 1980 yet reports
    // time 0, not 23:59:58, and y2150 reports the last moment of 2107 rather than its own
    // 05:06:07.
    const Case cases[] = {
        {"y1999", (19 << 9) | (12 << 5) | 31, LAST_TIME},
        {"y1980", FIRST_DATE, 0},
        {"y1979", FIRST_DATE, 0},
        {"y1975", FIRST_DATE, 0},
        {"y2107", LAST_DATE, LAST_TIME},
        {"y2150", LAST_DATE, LAST_TIME},
    };
    for (const Case& c : cases) {
        const FindRecord record = entry(c.name);
        EXPECT_EQ(record.date, c.date) << c.name;
        EXPECT_EQ(record.time, c.time) << c.name;
    }
}

TEST_F(DosFindTest, a_sparse_file_past_four_gib_reports_its_whole_size) {
    // 5 GiB plus 12345 is 5368721465. Cut to 32 bits it would read 1073754169, so a size narrowed
    // anywhere on the way fails the check.
    constexpr std::uint64_t size = (std::uint64_t{5} << 30) + 12345;
    file("big.bin", "");
    // Extending the file this way writes no data, so the test needs no 5 GiB of disk on a file
    // system with sparse files.
    ASSERT_EQ(::truncate(path("big.bin").c_str(), static_cast<off_t>(size)), 0);
    EXPECT_EQ(entry("BIG.BIN").size, size);
}

// The bytes a file's blocks take, from the find's own status: fewer than
// its size for a sparse file, what its blocks take for any other.
TEST_F(DosFindTest, an_entry_reports_the_bytes_its_blocks_take) {
    file("dense.bin", std::string(10000, 'd'));
    file("holes.bin", "");
    ASSERT_EQ(::truncate(path("holes.bin").c_str(), 64 << 20), 0);
    dir("sub");
    const auto blocks_of = [&](const char* name) {
        struct stat info {};
        ::stat(path(name).c_str(), &info);
        // On Linux st_blocks counts units of 512 bytes whatever the file system's own block size.
        // The zeroed struct makes a failed stat yield 0.
        return static_cast<std::uint64_t>(info.st_blocks) * 512;
    };
    EXPECT_EQ(entry("DENSE.BIN").allocated, blocks_of("dense.bin"));
    // Whole blocks are taken, so the figure may exceed the content: with 4096-byte blocks, 10000
    // bytes need three, or 12288.
    EXPECT_GE(entry("DENSE.BIN").allocated, 10000u);
    EXPECT_EQ(entry("HOLES.BIN").allocated, blocks_of("holes.bin"));
    // The file is 64 MiB long with nothing written to it, so its blocks must come to less than its
    // size.
    EXPECT_LT(entry("HOLES.BIN").allocated, entry("HOLES.BIN").size);
    EXPECT_EQ(entry("SUB").allocated, 0u) << "a directory is no file to copy";
}

TEST_F(DosFindTest, an_unreadable_directory_delivers_nothing) {
    dir("locked");
    file("locked/inside");
    ::chmod(path("locked").c_str(), 0);
    // Permission bits do not stop the superuser. If the tests run as root, a plain search would
    // list the directory despite its mode of 0, so the check below runs without those rights.
    ASSERT_TRUE(hand_to_unprivileged(root));
    const auto unprivileged_checks = [] {
        FindRecord record;
        // An unreadable directory must be told apart from one that is missing or has no match,
        // which give other codes.
        EXPECT_EQ(dos_find_first("locked\\*.*", ALL, record), DOS_ACCESS_DENIED);
    };
    EXPECT_TRUE(run_unprivileged(unprivileged_checks));
}

}  // namespace
