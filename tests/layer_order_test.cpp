// The layer table of README.md is the order the code's includes follow: this
// reads the table and every include line under src/.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One row of the table. Layer 0 is kept for "no row", so the rows themselves have to count from 1.
struct LayerRow {
    int layer = 0;
    std::vector<std::string> patterns;  // "dir/*" or "dir/name.*"
};

using IncludeMap = std::map<std::string, std::vector<std::string>>;  // file -> its includes

// A file that cannot be opened gives an empty text, not an error; for README.md that means an
// empty table, which the row count in the first test reports.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The backticked words of a text, in order.
std::vector<std::string> backticked(const std::string& text) {
    std::vector<std::string> words;
    for (std::size_t open = text.find('`'); open != std::string::npos;
         open = text.find('`', open + 1)) {
        const std::size_t close = text.find('`', open + 1);
        if (close == std::string::npos) break;
        words.push_back(text.substr(open + 1, close - open - 1));
        open = close;
    }
    return words;
}

// The rows "| n | what | `pattern`, `pattern` |" of the section "## Layers".
std::vector<LayerRow> parse_layer_table(const std::string& readme) {
    std::vector<LayerRow> rows;
    // The newline in the search text ties the heading to the start of a line; the + 1 below drops
    // it again, so that the first getline() reads the heading and not an empty line.
    const std::size_t section = readme.find("\n## Layers");
    if (section == std::string::npos) return rows;
    std::istringstream lines(readme.substr(section + 1));
    std::string line;
    std::getline(lines, line);  // the heading
    // The section ends at the next heading of the same level. A "### " line does not end it,
    // because its third character is no blank.
    while (std::getline(lines, line) && line.rfind("## ", 0) != 0) {
        if (line.size() < 2 || line[0] != '|') continue;
        const std::size_t first_bar = line.find('|', 1);
        if (first_bar == std::string::npos) continue;
        const std::string number = line.substr(1, first_bar - 1);
        // A title row or a row of dashes has no digit in its first cell and is passed over here.
        const std::size_t digit = number.find_first_of("0123456789");
        if (digit == std::string::npos) continue;
        const std::size_t second_bar = line.find('|', first_bar + 1);
        if (second_bar == std::string::npos) continue;
        LayerRow parsed;
        // std::stoi stops at the first character that is no digit, so the cell " 3 " is cut to "3
        // " and gives 3.
        parsed.layer = std::stoi(number.substr(digit));
        // Just the text after the second cell is searched, so backticked words in the description
        // do not become patterns.
        parsed.patterns = backticked(line.substr(second_bar + 1));
        rows.push_back(parsed);
    }
    return rows;
}

// Where a file sits in the table: the row that names it and the folder it is
// in. A row naming the file wins over one naming a folder, and the longest
// folder pattern that holds the file names its folder ("platform/dos/*" over
// "platform/*"); layer 0 when no row names it.
struct Placement {
    int layer = 0;
    std::string folder;
};

// Goes through all patterns once and keeps two answers apart: the layer of a row that names the
// file, and the longest folder pattern that holds it. The name decides the layer at the end,
// wherever its row stands.
Placement place(const std::vector<LayerRow>& rows, const std::string& file) {
    const std::size_t slash = file.rfind('/');
    const std::size_t dot = file.rfind('.');
    // A dot before the last slash belongs to a folder, not to an extension. Such a path, like one
    // without a folder, gets the empty placement with layer 0.
    if (slash == std::string::npos || dot == std::string::npos || dot < slash) return {};
    const std::string stem = file.substr(0, dot);
    Placement by_folder;
    int by_name = 0;
    for (const LayerRow& row : rows) {
        for (const std::string& p : row.patterns) {
            if (p == stem + ".*") by_name = row.layer;
            if (p.size() < 2 || p.compare(p.size() - 2, 2, "/*") != 0) continue;
            const std::string folder = p.substr(0, p.size() - 2);
            // The added slash keeps "platform/dos" from holding "platform/dosx/a.h". For
            // "platform/dos/dos_file.cpp" the folder "platform/dos" (12 characters) beats
            // "platform" (8) in either row order; between equal lengths the first row stays.
            if (file.compare(0, folder.size() + 1, folder + "/") == 0 &&
                folder.size() > by_folder.folder.size())
                by_folder = {row.layer, folder};
        }
    }
    // A file named by its own row still needs a folder for the same-layer check: the one found by
    // pattern or, when no pattern holds it, the directory in its path.
    if (by_name != 0)
        return {by_name, by_folder.folder.empty() ? file.substr(0, slash) : by_folder.folder};
    return by_folder;
}

int layer_of(const std::vector<LayerRow>& rows, const std::string& file) {
    return place(rows, file).layer;
}

// A file and its header are one module: "engine/walker".
std::string module_of(const std::string& file) {
    return file.substr(0, file.rfind('.'));
}

// Works in two passes. The first judges every include by itself: a target may sit in a lower
// layer, or in the same layer if it shares the folder. It also gathers which module uses which,
// and the second pass needs that map complete to find two modules that use each other.
std::vector<std::string> layer_violations(const std::vector<LayerRow>& rows,
                                          const IncludeMap& includes) {
    std::vector<std::string> found;
    std::map<std::string, std::set<std::string>> uses;  // module -> the modules it includes
    for (const auto& [file, targets] : includes) {
        const int from = layer_of(rows, file);
        if (from == 0) {
            found.push_back(file + ": no row of the layer table names it");
            // The file's own includes are not judged, so a file without a row gives exactly one
            // violation, whatever it includes.
            continue;
        }
        for (const std::string& target : targets) {
            if (module_of(target) != module_of(file))
                uses[module_of(file)].insert(module_of(target));
            const int to = layer_of(rows, target);
            if (to == 0) {
                found.push_back(file + " includes " + target + ", which no row names");
            } else if (to > from) {
                found.push_back(file + " (layer " + std::to_string(from) + ") includes " + target +
                                " (layer " + std::to_string(to) + ")");
            } else if (to == from && place(rows, target).folder != place(rows, file).folder) {
                found.push_back(file + " includes " + target + ", another folder of layer " +
                                std::to_string(from));
            }
        }
    }
    for (const auto& [module, used] : uses) {
        for (const std::string& other : used) {
            const auto back = uses.find(other);
            // Both modules of a pair have an entry in the map; the comparison reports the pair
            // under the lesser name only. For engine/preview and engine/walker that is the round
            // of engine/preview.
            if (module < other && back != uses.end() && back->second.count(module) != 0)
                found.push_back(module + " and " + other + " include each other");
        }
    }
    return found;
}

// The target of a line '#include "x"', or "".
std::string include_target(const std::string& line) {
    // Blanks are accepted before the # and between it and the word, as the preprocessor accepts
    // them.
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') return "";
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) return "";
    const std::size_t open = line.find('"', at + 7);
    // The quote has to be the first thing after the word, so an include in angle brackets gives ""
    // even if a quoted word follows in a comment.
    if (open == std::string::npos || line.find_first_not_of(" \t", at + 7) != open) return "";
    const std::size_t close = line.find('"', open + 1);
    return close == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
}

// Keys are paths relative to src/ with forward slashes, the form that the table's patterns have
// and that the quoted includes are compared in.
IncludeMap includes_under(const fs::path& src) {
    IncludeMap map;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
        const std::string file = fs::relative(entry.path(), src).generic_string();
        // Creates the entry even for a file that includes nothing, so that layer_violations()
        // still checks that a row names it.
        std::vector<std::string>& targets = map[file];
        std::istringstream lines(read_text(entry.path()));
        std::string line;
        while (std::getline(lines, line)) {
            const std::string target = include_target(line);
            if (!target.empty()) targets.push_back(target);
        }
    }
    return map;
}

std::string listed(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out += "  " + line + "\n";
    return out;
}

// Read and parsed at the first call and then shared by the tests. DW_SOURCE_DIR has to come from
// the build.
const std::vector<LayerRow>& table() {
    static const std::vector<LayerRow> rows =
        parse_layer_table(read_text(fs::path(DW_SOURCE_DIR) / "README.md"));
    return rows;
}

TEST(LayerOrderTest, the_table_names_every_folder_of_the_source_tree) {
    // Stops the test here, as a missing or misread table would otherwise fail once for every
    // source file.
    ASSERT_GE(table().size(), 9u) << "README.md has no layer table under \"## Layers\"";
    const fs::path src = fs::path(DW_SOURCE_DIR) / "src";
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
        // A room's sources are named by the room's own row, not by a parent's.
        const std::string folder = fs::relative(entry.path().parent_path(), src).generic_string();
        EXPECT_EQ(place(table(), folder + "/any.h").folder, folder) << folder << "/ has no row";
    }
}

TEST(LayerOrderTest, no_include_crosses_the_table_the_wrong_way) {
    const std::vector<std::string> violations =
        layer_violations(table(), includes_under(fs::path(DW_SOURCE_DIR) / "src"));
    EXPECT_TRUE(violations.empty()) << listed(violations);
}

// Shows that layer_violations() finds something at all, since the test on the real tree passes on
// an empty list. The planted files need not exist, as just their paths are used, but they are
// placed by the real table: moving a folder to another row can change the counts expected here.
TEST(LayerOrderTest, a_planted_upward_include_is_caught) {
    struct Case {
        const char* label;
        IncludeMap includes;
        std::size_t violations;
    };
    const Case cases[] = {
        {"downward", {{"engine/walker.cpp", {"platform/host/heap.h", "engine/walker.h"}}}, 0},
        {"upward", {{"screen/colours.cpp", {"shell/main_menu.h"}}}, 1},
        {"a widget on a record", {{"widgets/pick_list.cpp", {"records/operation_params.h"}}}, 0},
        {"a record on the engine", {{"records/operation_params.cpp", {"engine/copy_engine.h"}}}, 1},
        {"a folder with no row", {{"gadgets/x.cpp", {}}}, 1},
        {"a target with no row", {{"shell/main.cpp", {"vendor/lib.h"}}}, 1},
        {"a room on the base", {{"platform/dos/dos_file.cpp", {"platform/base/host_user.h"}}}, 0},
        {"the base on a room",
         {{"platform/base/video_memory.cpp", {"platform/terminal/terminal_looks.h"}}},
         1},
        {"a room of the platform on the screen",
         {{"platform/host/heap.cpp", {"screen/colours.h"}}},
         1},
        {"a file left in platform/ itself", {{"platform/stray.cpp", {}}}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(layer_violations(table(), c.includes).size(), c.violations)
            << c.label << "\n"
            << listed(layer_violations(table(), c.includes));
    }
}

// Covers what a comparison of layer numbers alone would let through. In the pair case both
// includes stay within engine/, so the first pass accepts them and the one violation comes from
// the second. In the last case walker.cpp and walker.h are the same module, which leaves one
// downward include and no pair.
TEST(LayerOrderTest, planted_includes_along_a_row_or_in_a_pair_are_caught) {
    struct Case {
        const char* label;
        IncludeMap includes;
        std::size_t violations;
    };
    const Case cases[] = {
        {"between two folders of one row", {{"menus/menu_bar.cpp", {"errors/termination.h"}}}, 1},
        {"the other way along that row", {{"errors/termination.cpp", {"menus/pulldown.h"}}}, 1},
        {"within one folder", {{"engine/walker.cpp", {"engine/preview.h"}}}, 0},
        {"between two rooms of the platform",
         {{"platform/dos/dos_find.cpp", {"platform/terminal/terminal_backend.h"}}},
         1},
        {"the terminal on the host",
         {{"platform/terminal/terminal_input.cpp", {"platform/host/heap.h"}}},
         1},
        {"within one room", {{"platform/dos/dos_find.cpp", {"platform/dos/dos_entry.h"}}}, 0},
        {"a pair that include each other",
         {{"engine/walker.cpp", {"engine/preview.h"}}, {"engine/preview.h", {"engine/walker.h"}}},
         1},
        {"a file and its own header are one",
         {{"engine/walker.cpp", {"engine/walker.h"}},
          {"engine/walker.h", {"platform/host/heap.h"}}},
         0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(layer_violations(table(), c.includes).size(), c.violations)
            << c.label << "\n"
            << listed(layer_violations(table(), c.includes));
    }
}

}  // namespace
