// Runs the real program in a pseudo-terminal, drives it to the screens the
// README shows, and writes each screen as NAME.svg and NAME.txt into the
// directory given: ./build.sh screenshots makes them again.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/pty_harness.h"
#include "support/pty_svg.h"

namespace {

struct Step {
    std::vector<std::string> keys;  // key names, or "=text" to type text
    int row;                        // -1: any row
    std::string text;               // what the screen shows once the keys took effect
};

struct Scene {
    std::string name;
    std::function<void(const std::filesystem::path&)> prepare;
    std::vector<Step> steps;
};

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A few files to copy, in a directory of the drive.
void copy_tree(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "REPORTS");
    std::filesystem::create_directories(dir / "BACKUP");
    const char* names[] = {"JANUARY.TXT", "FEBRUARY.TXT", "MARCH.TXT", "APRIL.TXT"};
    for (const char* name : names)
        write_file(dir / "REPORTS" / name, std::string(4096, 'x'));
}

const std::vector<Step> MAIN_MENU = {{{}, 24, "DISKWRANGLER Ver. 1.01"}};
const std::vector<Step> SEARCH_OPTIONS = {
    {{}, 24, "DISKWRANGLER Ver. 1.01"},
    {{"Enter"}, 5, " SEARCH "},
    {{"Enter"}, 13, " Press the F1 key to accept choice "},
};

std::vector<Scene> scenes() {
    // From the menu to the COPY's parameter summary, with individual confirmation.
    std::vector<Step> summary = {
        {{}, 24, "DISKWRANGLER Ver. 1.01"},
        {{"Enter"}, 5, " SEARCH "},
        {{"Down", "Enter"}, -1, " COPY OPTIONS "},
        {{"n", "F1"}, -1, " COPY FROM "},
        {{"c", "F1"}, -1, "COPY FROM Directory?"},
        {{"=REPORTS", "Enter"}, -1, "File"},
        {{"=*.TXT", "Enter"}, -1, " COPY TO "},
        {{"c", "F1"}, -1, "different directory specification"},
        {{"Enter"}, -1, "COPY TO Directory?"},
        {{"=BACKUP", "Enter"}, -1, "Continue? Y/N"},
    };
    std::vector<Step> copying = summary;
    copying.push_back({{"y"}, -1, "Individual Confirmation"});
    copying.push_back({{"y"}, -1, "APRIL.TXT"});
    copying.push_back({{"y"}, -1, "FEBRUARY.TXT"});
    return {
        {"main_menu", nullptr, MAIN_MENU},
        {"search_options", nullptr, SEARCH_OPTIONS},
        {"copy_summary", copy_tree, summary},
        {"copy_in_progress", copy_tree, copying},
    };
}

bool run_scene(const Scene& scene, const std::filesystem::path& out) {
    PtySession session;
    if (scene.prepare) scene.prepare(session.dir());
    if (!session.start()) {
        std::fprintf(stderr, "%s: %s\n", scene.name.c_str(), session.error().c_str());
        return false;
    }
    for (const Step& step : scene.steps) {
        for (const std::string& key : step.keys) {
            if (key.starts_with("=")) {
                session.send(key.substr(1));
            } else {
                session.send_key(key);
            }
        }
        if (!session.wait_for_text(step.row, step.text)) {
            std::fprintf(stderr, "%s: \"%s\" never showed\n%s", scene.name.c_str(),
                         step.text.c_str(), session.dump().c_str());
            return false;
        }
    }
    // Let the last frame settle: nothing more arrives within a short wait.
    std::vector<std::string> before = session.snapshot();
    while (session.wait_until([&] { return session.snapshot() != before; }, PtyDuration{300}))
        before = session.snapshot();
    write_file(out / (scene.name + ".svg"), screen_svg(session));
    write_file(out / (scene.name + ".txt"), screen_text(session));
    std::printf("%s\n", (out / (scene.name + ".svg")).c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    int failed = 0;
    for (const Scene& scene : scenes())
        failed += run_scene(scene, out) ? 0 : 1;
    return failed == 0 ? 0 : 1;
}
