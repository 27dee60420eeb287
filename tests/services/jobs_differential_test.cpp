// SEARCH, COPY and DELETE from their menu items with one job and with
// several, on the same trees: hostile names, case twins, hidden and read-only
// files, a file removed after its directory was listed, an unreadable
// directory, a large tree, a low open-file limit, ESC part way. Every draw,
// the outcome and the trees afterwards are the same byte for byte.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos_find.h"
#include "services/option_dialogs.h"
#include "support/differential_runs.h"
#include "support/unprivileged.h"

namespace {

using differential::DifferentialTest;
using differential::DrawRecorder;
using differential::RunRecord;
namespace fs = std::filesystem;

constexpr engine_test::LocalStamp MAY_1991 = {1991, 5, 17, 9, 30, 0};

void search_item() {
    search_options_dialog();
}
void copy_item() {
    copy_options_dialog();
}
void delete_item() {
    delete_options_dialog(1);
}

// Keys enough for every page pause and the last one.
std::string then_any_keys(int count = 400) {
    return std::string(static_cast<std::size_t>(count), 'x');
}

// From the options (their letters) through drive C:'s default directory and
// the name (empty: the default) to Y at the summary, and what follows it.
std::string search_keys(const std::string& options, const std::string& name = "") {
    return options + "<F1>c<F1><Enter>" + name + "<Enter>y" + then_any_keys();
}
std::string copy_keys(const std::string& options, const std::string& after_summary = "n",
                      const std::string& name = "") {
    return options + "<F1>c<F1><Enter>" + name + "<Enter>d<F1><Enter>y" + after_summary +
           then_any_keys();
}
std::string delete_keys(const std::string& options, const std::string& after_summary = "n",
                        const std::string& name = "") {
    return "y" + options + "<F1>c<F1><Enter>" + name + "<Enter>y" + after_summary + then_any_keys();
}

class JobsDifferentialTest : public DifferentialTest {
  public:
    void removed(const std::string& relative) { fs::remove(path(relative)); }
    void stamped(const std::string& relative, const std::string& content = "data") {
        file(relative, content);
        stamp(relative, MAY_1991, 250000000);
    }

    // Names that are only bytes to the host, twins by case, hidden and
    // read-only files, and directories a run meets changed.
    void hostile_tree(bool with_locked) {
        for (const char* name :
             {"c/back\\slash.txt", "c/two..dots.txt", "c/star*.txt", "c/line\nfeed.txt",
              "c/Twin.txt", "c/twin.txt", "c/.hidden.txt", "c/plain.txt", "c/SUB/inner.txt",
              "c/SUB/Deep/deep.txt", "c/sub2/other.txt", "c/Twins/a.txt", "c/twins/b.txt",
              "c/.hid/inside.txt", "c/Gone/a_first.txt", "c/Gone/victim.txt",
              "c/Later/late_victim.txt", "c/Later/stays.txt", "c/Zed/last.txt"}) {
            stamped(name, std::string("bytes of ") + name);
        }
        stamped("c/readonly.txt", "kept");
        read_only("c/readonly.txt");
        if (with_locked) {
            stamped("c/Locked/secret.txt");
            ASSERT_EQ(::chmod(path("c/Locked").c_str(), 0), 0);
        }
    }
    // Once the first file of Gone is drawn: a file of that directory, listed
    // already, and one of a directory the walk has not reached are removed,
    // and a directory not reached yet is put aside for a new one.
    static void remove_as_walked(DifferentialTest& test, DrawRecorder& recorder) {
        auto& self = static_cast<JobsDifferentialTest&>(test);
        recorder.when_drawn("C:\\Gone\\a_first.txt", [&self] {
            self.removed("c/Gone/victim.txt");
            self.removed("c/Later/late_victim.txt");
            fs::rename(self.path("c/Zed"), self.path("c/Zed_put_aside"));
            self.stamped("c/Zed/made_anew.txt", "anew");
        });
    }

    // 2,000 files in 40 directories three levels deep.
    void large_tree() {
        int made = 0;
        for (int top = 0; top < 10; ++top) {
            for (int sub = 0; sub < 4; ++sub) {
                char directory[32];
                std::snprintf(directory, sizeof directory, "c/Dir%02d/Sub%d", top, sub);
                for (int i = 0; i < 50; ++i) {
                    char name[64];
                    std::snprintf(name, sizeof name, "%s/file%04d.txt", directory, made++);
                    stamped(name, std::string(static_cast<std::size_t>(made % 97), 'q'));
                }
            }
        }
    }

    Run on_hostile(void (*item)(), std::string keys, bool with_locked = false) {
        return Run{[with_locked](DifferentialTest& test) {
                       static_cast<JobsDifferentialTest&>(test).hostile_tree(with_locked);
                   },
                   remove_as_walked, item, std::move(keys)};
    }
    Run on_large(void (*item)(), std::string keys) {
        return Run{
            [](DifferentialTest& test) { static_cast<JobsDifferentialTest&>(test).large_tree(); },
            nullptr, item, std::move(keys)};
    }
};

struct Case {
    const char* what;
    DifferentialTest::Run run;
    const char* shown;    // a text some key wait of the run showed; "" for none
    const char* present;  // in the tree afterwards; "" for no check
    const char* absent;   // not in the tree afterwards; "" for no check
};

bool ever_waited_on(const RunRecord& record, const std::string& text) {
    for (const std::string& screen : record.waits) {
        if (screen.find(text) != std::string::npos) return true;
    }
    return false;
}

TEST_F(JobsDifferentialTest, search_copy_and_delete_show_and_leave_the_same_with_several_jobs) {
    const std::vector<Case> cases = {
        {"SEARCH tree", on_hostile(search_item, search_keys("ni")), "C:\\Later\\stays.txt", "", ""},
        {"SEARCH tree, hidden", on_hostile(search_item, search_keys("hi")), "C:\\.hidden.txt", "",
         ""},
        {"SEARCH tree, read-only", on_hostile(search_item, search_keys("ri")), "C:\\readonly.txt",
         "", ""},
        {"SEARCH one directory", on_hostile(search_item, search_keys("n")), "C:\\Twin.txt", "", ""},
        {"SEARCH large tree, every page paused", on_large(search_item, search_keys("ni")),
         "C:\\Dir09\\Sub3\\file1999.txt", "", ""},
        {"SEARCH large tree, a few", on_large(search_item, search_keys("ni", "*7.TXT")),
         "C:\\Dir09\\Sub3\\file1997.txt", "", ""},
        {"COPY tree", on_hostile(copy_item, copy_keys("ni")), "", "d/stays.txt", "d/victim.txt"},
        {"COPY one directory", on_hostile(copy_item, copy_keys("n")), "", "d/plain.txt",
         "d/inner.txt"},
        {"COPY tree, preview",
         on_hostile(copy_item, copy_keys("nip", "<Enter><Down><Down><Enter><F1>")), "", "", ""},
        {"COPY tree, each file asked",
         on_hostile(copy_item, copy_keys("ni", "y" + then_any_keys(8) + "yyyy")), "", "", ""},
        {"COPY large tree", on_large(copy_item, copy_keys("ni")), "", "d/file1999.txt", ""},
        {"COPY tree into a directory of its own",
         on_hostile(copy_item, "ni<F1>c<F1><Enter><Enter>c<F1>\\Later<Enter>yn" + then_any_keys()),
         "", "c/Later/plain.txt", ""},
        {"COPY tree into the directory above it",
         on_hostile(copy_item,
                    "ni<F1>c<F1>\\SUB<Enter><Enter>c<F1>\\\\<Enter>yn" + then_any_keys()),
         "", "c/deep.txt", ""},
        {"COPY large tree, preview",
         on_large(copy_item,
                  copy_keys("nip", "<Enter><PgDn><Enter><End><Enter><F1>", "file00*.txt")),
         "", "d/file0000.txt", "d/file0001.txt"},
        {"DELETE tree", on_hostile(delete_item, delete_keys("ni")), "", "c/readonly.txt",
         "c/Later/stays.txt"},
        {"DELETE one directory", on_hostile(delete_item, delete_keys("n")), "", "c/SUB/inner.txt",
         "c/plain.txt"},
        {"DELETE tree, preview",
         on_hostile(delete_item, delete_keys("nip", "<Enter><Down><Enter><F1>")), "", "", ""},
        {"DELETE tree, each file asked",
         on_hostile(delete_item, delete_keys("ni", "y" + std::string(40, 'y'))), "", "",
         "c/Later/stays.txt"},
        {"DELETE large tree", on_large(delete_item, delete_keys("ni")), "", "",
         "c/Dir09/Sub3/file1999.txt"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        const RunRecord one = same_with_several_jobs(each.run);
        EXPECT_FALSE(one.outcome.keys_used_up) << one.last_screen;
        if (*each.shown) {
            EXPECT_TRUE(ever_waited_on(one, each.shown)) << one.last_screen;
        }
        if (*each.present) {
            EXPECT_NE(one.tree.find(std::string("\n") + each.present), std::string::npos)
                << one.last_screen;
        }
        if (*each.absent) {
            EXPECT_EQ(one.tree.find(std::string("\n") + each.absent), std::string::npos)
                << one.last_screen;
        }
        // Where no key is waited for on the way, listings are read ahead.
        if (std::string(each.what).find("COPY large tree") != std::string::npos ||
            std::string(each.what).find("a few") != std::string::npos) {
            EXPECT_GT(one.reads_ahead, 0u) << "the several jobs' run read ahead";
        }
    }
}

TEST_F(JobsDifferentialTest, a_change_made_while_a_question_waits_is_seen_as_with_one_job) {
    // At the first question: a file made in a directory the walk has not
    // entered yet, and one removed from another.
    const auto change_while_asked = [](DifferentialTest& test, DrawRecorder& recorder) {
        auto& self = static_cast<JobsDifferentialTest&>(test);
        recorder.when_waiting(" THE ABOVE FILE? ", [&self] {
            self.stamped("c/Zed/made_meanwhile.txt", "new");
            self.removed("c/Later/stays.txt");
        });
    };
    for (const bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "COPY" : "DELETE");
        Run run = on_hostile(copy ? copy_item : delete_item,
                             copy ? copy_keys("ni", "y" + std::string(40, 'y'))
                                  : delete_keys("ni", "y" + std::string(40, 'y')));
        run.hooks = change_while_asked;
        const RunRecord one = same_with_several_jobs(run);
        EXPECT_NE(one.tree.find(copy ? "\nd/made_meanwhile.txt" : "C:\\Zed\\made_meanwhile.txt"),
                  std::string::npos)
            << one.tree;
        EXPECT_EQ(one.tree.find("C:\\Later\\stays.txt"), std::string::npos) << one.tree;
    }
}

TEST_F(JobsDifferentialTest, an_unreadable_directory_is_reported_at_the_same_place) {
    ASSERT_TRUE(hand_to_unprivileged(root));
    EXPECT_TRUE(run_unprivileged([this] {
        for (const Run& run : {on_hostile(search_item, search_keys("ni"), true),
                               on_hostile(copy_item, copy_keys("ni"), true),
                               on_hostile(delete_item, delete_keys("ni"), true)}) {
            const RunRecord one = same_with_several_jobs(run);
            // In the SEARCH's window, and in the logs of the others.
            EXPECT_TRUE(ever_waited_on(one, "C:\\Locked Directory could not be read") ||
                        one.tree.find("C:\\Locked\r\nDirectory could not be read") !=
                            std::string::npos)
                << one.last_screen << one.tree;
            EXPECT_NE(one.tree.find("\nc/Locked mode 0 "), std::string::npos) << one.tree;
        }
    }));
    tree_back_after_child();
}

TEST_F(JobsDifferentialTest, esc_at_the_first_and_at_a_late_file_ends_at_the_same_file) {
    for (const char* at : {"C:\\Dir00\\Sub0\\file0000.txt", "C:\\Dir06\\Sub0\\file1234.txt"}) {
        for (void (*item)() : {copy_item, delete_item}) {
            SCOPED_TRACE(at);
            Run run =
                on_large(item, item == copy_item ? copy_keys("ni", "nx") : delete_keys("ni", "nx"));
            const std::string path = at;
            run.hooks = [path](DifferentialTest& test, DrawRecorder& recorder) {
                recorder.when_drawn(path, [&test] { test.escape_now(); });
            };
            const RunRecord one = same_with_several_jobs(run);
            EXPECT_TRUE(one.outcome.ended) << one.last_screen;
            if (path.find("1234") != std::string::npos && item == copy_item) {
                EXPECT_GT(one.reads_ahead, 0u);
            }
        }
    }
}

TEST_F(JobsDifferentialTest, a_low_open_file_limit_changes_nothing) {
    // A chain deeper than the directories a walk holds, three files in each.
    const auto deep = [](DifferentialTest& test) {
        auto& self = static_cast<JobsDifferentialTest&>(test);
        std::string directory = "c";
        for (int level = 0; level < 40; ++level) {
            directory += "/Level" + std::to_string(level);
            for (const char* name : {"/a.txt", "/b.txt", "/c.txt"})
                self.stamped(directory + name, directory);
            self.stamped("c/Level0/Side" + std::to_string(level) + "/s.txt");
        }
    };
    for (const rlim_t limit : {rlim_t{64}, rlim_t{100}}) {
        SCOPED_TRACE(limit);
        ASSERT_TRUE(hand_to_unprivileged(root));
        EXPECT_TRUE(run_unprivileged([&] {
            const rlimit low{limit, limit};
            ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
            for (const Run& run : {Run{deep, nullptr, copy_item, copy_keys("ni")},
                                   Run{deep, nullptr, delete_item, delete_keys("ni")},
                                   Run{deep, nullptr, search_item, search_keys("ni")}}) {
                const RunRecord one = same_with_several_jobs(run);
                EXPECT_FALSE(one.outcome.keys_used_up) << one.last_screen;
                // At 64 nothing may be spared; above it, a share is.
                if (limit > 64) {
                    EXPECT_GT(one.reads_ahead, 0u);
                }
            }
        }));
        tree_back_after_child();
    }
}

}  // namespace
