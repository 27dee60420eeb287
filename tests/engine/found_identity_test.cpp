// A found file is known again after a key wait even where the file system
// keeps no birth time and gives a freed inode number to the next new file at
// once (ext4 with 128-byte inodes): a DELETE removes, and a COPY copies, only
// the file that was found, never one made under its name while the run
// waited. A run without key waits checks nothing again.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/copy_engine.h"
#include "engine/delete_engine.h"
#include "engine/engine_fixture.h"
#include "engine/run_controller.h"
#include "platform/dos/dos_find.h"
#include "support/small_inode_image.h"

namespace {

using namespace engine_test;
using small_inode_image::keeps_birth_times;

constexpr const char* DENIED = "FILE NOT DELETED!  ACCESS DENIED";
constexpr const char* COPY_ERROR = "Copy error!, file not copied to:";

std::uint64_t inode_of(const std::string& host) {
    struct stat info {};
    return ::lstat(host.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_ino) : 0;
}

// What happens to the found C:\a.txt while its question waits.
struct Swap {
    const char* label;
    std::function<void()> swap;
    const char* left;  // the bytes C:\a.txt holds once the run is over, when it stands
    bool acted_on;     // the found file is the one the run deletes or copies
};

class FoundIdentityTest : public EngineTest {
  protected:
    void TearDown() override {
        keyboard.on_wait = nullptr;
        EngineTest::TearDown();
    }

    // The drives on an ext4 of 128-byte inodes made on an image in the
    // test's tree, mounted through a loop device; the reason when the
    // machine does not allow it.
    std::string mount_small_inodes() {
        directory("img");
        if (std::string refused = small_inode_image::mount(path("ext4.img"), path("img"));
            !refused.empty()) {
            return refused;
        }
        mounts.push_back(path("img"));
        if (keeps_birth_times(path("img"))) return "this kernel keeps birth times in small inodes";
        directory("img/c");
        directory("img/d");
        map("C=" + path("img/c") + ";D=" + path("img/d"));
        on = "img/";
        return "";
    }
    // A fresh tree, on the image when small_inodes; the reason when it
    // cannot be made.
    std::string start(bool small_inodes) {
        fresh();
        on = "";
        return small_inodes ? mount_small_inodes() : "";
    }

    // Where the drives are in the tree: its own file system, or the image.
    std::string at(const std::string& relative) const { return on + relative; }

    std::vector<Swap> swaps() {
        return {
            {"untouched", [] {}, "found bytes", true},
            // Nothing holds the old inode: the new file gets its number on ext4.
            {"removed and made anew at once",
             [this] {
                 const std::uint64_t was = inode_of(path(at("c/a.txt")));
                 fs::remove(path(at("c/a.txt")));
                 file(at("c/a.txt"), "other bytes");
                 reused = inode_of(path(at("c/a.txt"))) == was;
             },
             "other bytes", false},
            // The same size and modification time as the found file: its
            // change time, or its inode's generation, still tells it.
            {"made anew in the found file's likeness",
             [this] {
                 const struct timespec found_time = modified(at("c/a.txt"));
                 const std::uint64_t was = inode_of(path(at("c/a.txt")));
                 fs::remove(path(at("c/a.txt")));
                 file(at("c/a.txt"), "fake! bytes");
                 const struct timespec times[2] = {{0, UTIME_OMIT}, found_time};
                 ASSERT_EQ(::utimensat(AT_FDCWD, path(at("c/a.txt")).c_str(), times, 0), 0);
                 reused = inode_of(path(at("c/a.txt"))) == was;
             },
             "fake! bytes", false},
            {"renamed over",
             [this] {
                 file(at("elsewhere.txt"), "other bytes");
                 fs::rename(path(at("elsewhere.txt")), path(at("c/a.txt")));
             },
             "other bytes", false},
        };
    }

    // Whether the new file got the found one's inode number: where it did
    // not, the number alone told them apart and the case proves less.
    void note_reuse(const Swap& c) {
        if (std::string(c.label).find("anew") == std::string::npos) return;
        RecordProperty(std::string(c.label) + (on.empty() ? "" : " on small inodes"),
                       reused ? "inode number reused" : "new inode number");
    }

    // DELETE with individual confirmation of C:\a.txt and C:\b.txt, the swap
    // at the first question, both answered Y.
    void delete_with_a_swap_at_the_question(const Swap& c) {
        file(at("c/a.txt"), "found bytes");
        file(at("c/b.txt"), "next");
        set_up_delete(1);
        reused = false;
        keyboard.at_next_wait([&c] { c.swap(); });
        answer("yy");

        const RunOutcome outcome = walk(false);
        keyboard.on_wait = nullptr;

        EXPECT_FALSE(outcome.ended || outcome.keys_used_up) << c.label << window_lines();
        EXPECT_EQ(window_line(1), c.acted_on ? "File Deleted" : DENIED)
            << c.label << window_lines();
        EXPECT_EQ(window_line(3), "File Deleted") << c.label << window_lines();
        EXPECT_FALSE(exists(at("c/b.txt"))) << c.label;
        if (c.acted_on) {
            EXPECT_FALSE(exists(at("c/a.txt"))) << c.label;
        } else {
            EXPECT_EQ(content(at("c/a.txt")), c.left) << c.label << ": the new file survives";
        }
        note_reuse(c);
    }

    // COPY with individual confirmation of C:\a.txt to D:\, the swap at its
    // question, answered Y; with an old destination that must stay whole.
    void copy_with_a_swap_at_the_question(const Swap& c, bool old_destination) {
        file(at("c/a.txt"), "found bytes");
        if (old_destination) file(at("d/a.txt"), "the old copy");
        set_up_copy(1);
        open_log(COPY_LOG_NAME);
        reused = false;
        keyboard.at_next_wait([&c] { c.swap(); });
        answer("y");

        const RunOutcome outcome = walk(false);
        keyboard.on_wait = nullptr;

        const std::string label = std::string(c.label) + (old_destination ? ", over a copy" : "");
        EXPECT_FALSE(outcome.ended || outcome.keys_used_up) << label << dump();
        EXPECT_EQ(window_line(1), c.acted_on ? "copied to:" : COPY_ERROR)
            << label << window_lines();
        EXPECT_EQ(content(at("c/a.txt")), c.left) << label;
        if (c.acted_on) {
            EXPECT_EQ(content(at("d/a.txt")), "found bytes") << label;
        } else if (old_destination) {
            EXPECT_EQ(content(at("d/a.txt")), "the old copy") << label;
        } else {
            EXPECT_FALSE(exists(at("d/a.txt"))) << label;
        }
        EXPECT_EQ(names_in(path(at("d"))), old_destination || c.acted_on
                                               ? std::vector<std::string>{"a.txt"}
                                               : std::vector<std::string>{})
            << label << ": no temporary stays";
        const std::string outcome_log =
            c.acted_on ? "\r\ncopied to:\r\n" : std::string(COPY_ERROR) + "\r\n";
        log_close();
        EXPECT_EQ(content(at("c/") + COPY_LOG_NAME),
                  std::string(LOG_HEADER_BYTES) + "C:\\a.txt" + outcome_log + "D:\\a.txt\r\n\r\n")
            << label;
        note_reuse(c);
    }

    std::string on;  // "" or "img/": where the drives are
    bool reused = false;
};

TEST_F(FoundIdentityTest, a_delete_on_small_inodes_refuses_a_file_made_anew_at_its_question) {
    for (const Swap& c : swaps()) {
        if (const std::string refused = start(true); !refused.empty()) GTEST_SKIP() << refused;
        delete_with_a_swap_at_the_question(c);
    }
}

// Without a birth time a change made to the found file while the question
// waited (its change time moves) makes it another file; with one, it is the
// same file as before.
TEST_F(FoundIdentityTest, a_file_written_to_at_its_question_is_refused_only_without_birth_times) {
    for (const bool small_inodes : {false, true}) {
        if (const std::string refused = start(small_inodes); !refused.empty()) {
            GTEST_SKIP() << refused;
        }
        ASSERT_EQ(keeps_birth_times(path(at("c"))), !small_inodes);
        const Swap appended{
            "written to",
            [this] { std::ofstream(path(at("c/a.txt")), std::ios::app) << " and more"; },
            "found bytes and more", !small_inodes};
        delete_with_a_swap_at_the_question(appended);
    }
}

TEST_F(FoundIdentityTest, a_copy_source_replaced_at_its_question_is_a_copy_error) {
    for (const bool small_inodes : {false, true}) {
        for (const bool old_destination : {false, true}) {
            for (const Swap& c : swaps()) {
                if (const std::string refused = start(small_inodes); !refused.empty()) {
                    GTEST_SKIP() << refused;
                }
                copy_with_a_swap_at_the_question(c, old_destination);
            }
        }
    }
}

// A link put in the found file's place is no source either: the copy error,
// never a copy of what it points to, nor the end of the program.
TEST_F(FoundIdentityTest, a_copy_source_replaced_by_a_link_at_its_question_is_a_copy_error) {
    const Swap linked{"replaced by a link",
                      [this] {
                          file("outside.txt", "outside bytes");
                          fs::remove(path("c/a.txt"));
                          fs::create_symlink(path("outside.txt"), path("c/a.txt"));
                      },
                      "outside bytes", false};
    start(false);
    copy_with_a_swap_at_the_question(linked, false);
}

// A link found as the source is copied as what it points to while it is the
// link that was found; another link put in its place is the copy error.
TEST_F(FoundIdentityTest, a_source_found_as_a_link_is_followed_only_while_it_is_that_link) {
    struct Case {
        const char* label;
        const char* made_at_question;  // the target of a new link at the question; null: none
        const char* outcome;
        const char* copied;  // D:\a.txt after the run; null: absent
    };
    const Case cases[] = {
        {"untouched", nullptr, "copied to:", "linked bytes"},
        {"another link", "other.txt", COPY_ERROR, nullptr},
    };
    for (const Case& c : cases) {
        start(false);
        file("linked.txt", "linked bytes");
        file("other.txt", "other bytes");
        fs::create_symlink(path("linked.txt"), path("c/a.txt"));
        set_up_copy(1);
        const int waited = keyboard.waits();
        keyboard.on_wait = [this, &c, waited](int wait) {
            if (wait != waited + 1 || !c.made_at_question) return;
            fs::remove(path("c/a.txt"));
            fs::create_symlink(path(c.made_at_question), path("c/a.txt"));
        };
        answer("y");

        const RunOutcome outcome = walk(false);
        keyboard.on_wait = nullptr;

        EXPECT_FALSE(outcome.ended || outcome.keys_used_up) << c.label << dump();
        EXPECT_EQ(window_line(1), c.outcome) << c.label << window_lines();
        if (c.copied) {
            EXPECT_EQ(content("d/a.txt"), c.copied) << c.label;
        } else {
            EXPECT_FALSE(exists("d/a.txt")) << c.label;
        }
    }
}

// The preview list waits for keys as a question does: a source made anew
// under its name meanwhile is the copy error, and the next file is copied.
TEST_F(FoundIdentityTest, a_copy_source_made_anew_while_the_preview_list_waits_is_a_copy_error) {
    for (const bool small_inodes : {false, true}) {
        if (const std::string refused = start(small_inodes); !refused.empty()) {
            GTEST_SKIP() << refused;
        }
        file(at("c/a.txt"), "found bytes");
        file(at("c/b.txt"), "next");
        set_up_preview_run(KIND_COPY);
        open_log(COPY_LOG_NAME);
        const Swap anew = swaps()[1];
        keyboard.at_next_wait([&anew] { anew.swap(); });
        // Mark both, accept, then the key for the final pause.
        answer("<Enter><Down><Enter><F1>x");

        const RunOutcome outcome = run([] { run_operation(RUN_START); });
        keyboard.on_wait = nullptr;

        const char* label = small_inodes ? "small inodes" : "birth times";
        EXPECT_FALSE(outcome.ended || outcome.keys_used_up) << label << dump();
        EXPECT_FALSE(exists(at("d/a.txt"))) << label;
        EXPECT_EQ(content(at("d/b.txt")), "next") << label;
        EXPECT_EQ(content(at("c/a.txt")), "other bytes") << label;
        EXPECT_EQ(content(at("c/") + COPY_LOG_NAME),
                  std::string(LOG_HEADER_BYTES) + "C:\\a.txt" + COPY_ERROR +
                      "\r\nD:\\a.txt\r\n\r\nC:\\b.txt\r\ncopied to:\r\nD:\\b.txt\r\n\r\n")
            << label;
        note_reuse(anew);
    }
}

// The run deletes one name of a file with two: the other's change time moves,
// and the preview's later delete of it still knows it as the file it found.
TEST_F(FoundIdentityTest, the_runs_own_delete_of_a_hard_link_does_not_make_its_twin_another) {
    if (const std::string refused = start(true); !refused.empty()) GTEST_SKIP() << refused;
    file(at("c/a.txt"), "one file, two names");
    fs::create_hard_link(path(at("c/a.txt")), path(at("c/b.txt")));
    set_up_preview_run(KIND_DELETE);
    std::string a_outcome, b_outcome;
    const int waited = keyboard.waits();
    keyboard.on_wait = [&, waited](int wait) {
        // Past the second of the finds, so that a change time moved by the
        // run's own delete differs from the found one.
        if (wait == waited + 1) {
            const std::time_t found_at = std::time(nullptr);
            while (std::time(nullptr) == found_at)
                ::usleep(20000);
        }
        a_outcome = window_line(1);
        b_outcome = window_line(3);
    };
    answer("<Enter><Down><Enter><F1>x");

    const RunOutcome outcome = run([] { run_operation(RUN_START); });
    keyboard.on_wait = nullptr;

    EXPECT_FALSE(outcome.ended || outcome.keys_used_up) << dump();
    EXPECT_EQ(a_outcome, "File Deleted");
    EXPECT_EQ(b_outcome, "File Deleted") << dump();
    EXPECT_FALSE(exists(at("c/a.txt")));
    EXPECT_FALSE(exists(at("c/b.txt")));
}

// Without a key wait the find's status stands for the file: a COPY and a
// DELETE of three files check none of them again; with a question each,
// each file is checked once, on either kind of file system.
TEST_F(FoundIdentityTest, a_run_without_key_waits_checks_no_found_file_again) {
    struct Case {
        const char* label;
        char kind;
        int confirm;
        std::uint64_t checks;
    };
    const Case cases[] = {
        {"COPY", KIND_COPY, 0, 0},
        {"DELETE", KIND_DELETE, 0, 0},
        {"COPY asking each", KIND_COPY, 1, 3},
        {"DELETE asking each", KIND_DELETE, 1, 3},
    };
    for (const bool small_inodes : {false, true}) {
        for (const Case& c : cases) {
            if (const std::string refused = start(small_inodes); !refused.empty()) {
                GTEST_SKIP() << refused;
            }
            for (const char* name : {"c/a.txt", "c/b.txt", "c/c.txt"})
                file(at(name), name);
            c.kind == KIND_COPY ? set_up_copy(c.confirm) : set_up_delete(c.confirm);
            if (c.confirm) answer("yyy");
            const std::uint64_t before = dos_identity_checks();

            const RunOutcome outcome = walk(false);

            const std::string label = std::string(c.label) + (small_inodes ? ", small inodes" : "");
            EXPECT_FALSE(outcome.ended || outcome.keys_used_up) << label << window_lines();
            EXPECT_EQ(dos_identity_checks() - before, c.checks) << label;
            EXPECT_EQ(exists(at("c/c.txt")), c.kind == KIND_COPY) << label;
            EXPECT_EQ(exists(at("d/c.txt")), c.kind == KIND_COPY) << label;
        }
    }
}

}  // namespace
