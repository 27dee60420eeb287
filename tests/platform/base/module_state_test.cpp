// The registry against the program's own writable objects, as the linker
// sees them in the core library: a variable neither registered nor named as
// kept out fails here by its name.

#include "platform/base/module_state.h"

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct WritableObject {
    std::string object;  // the archive's member, as "copy_engine.cpp.o"
    std::string name;    // demangled, without the file's anonymous namespace
};

std::string command_output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, got);
    pclose(pipe);
    return out;
}

bool writable_section(std::string_view section) {
    for (std::string_view kind : {".data", ".bss", ".tdata", ".tbss"}) {
        if (section == kind || (section.starts_with(kind) && section[kind.size()] == '.')) {
            return !section.starts_with(".data.rel.ro");
        }
    }
    return false;
}

// What the compiler and the sanitizers add, not the program.
bool generated(std::string_view name) {
    for (std::string_view prefix :
         {"guard variable for ", ".hidden ", "DW.ref.", "__asan", "___asan", "__odr_asan", "__tsan",
          "__ubsan", "__sancov", "_GLOBAL__"}) {
        if (name.starts_with(prefix)) return true;
    }
    return false;
}

// A function's static by the function's name alone, as "look_up()::looked":
// its parameters are spelt as each compiler and library likes.
std::string plain_name(std::string name) {
    constexpr std::string_view ANONYMOUS = "(anonymous namespace)::";
    for (std::size_t at = name.find(ANONYMOUS); at != std::string::npos; at = name.find(ANONYMOUS))
        name.erase(at, ANONYMOUS.size());
    constexpr std::string_view TAG = "[abi:cxx11]";
    for (std::size_t at = name.find(TAG); at != std::string::npos; at = name.find(TAG))
        name.erase(at, TAG.size());
    std::string plain;
    int depth = 0;
    for (const char c : name) {
        if (c == ')') --depth;
        if (depth == 0) plain += c;
        if (c == '(') ++depth;
    }
    return plain;
}

// An optimiser may split a variable into pieces ("counts.0", "counts.1"),
// which objdump leaves mangled: the piece is the variable's own.
std::string whole_variable(std::string name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size() ||
        name.find_first_not_of("0123456789", dot + 1) != std::string::npos) {
        return name;
    }
    name.erase(dot);
    if (!name.starts_with("_Z")) return name;
    int status = 0;
    char* demangled = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    if (status != 0 || !demangled) return name;
    std::string readable(demangled);
    std::free(demangled);
    return readable;
}

// Lines of `objdump -t -C`: a member's header "name.o:     file format ...",
// and symbols "address flags section<TAB>size name".
std::vector<WritableObject> writable_objects(const std::string& table) {
    std::vector<WritableObject> found;
    std::string object;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        if (const std::size_t format = line.find(":     file format ");
            format != std::string::npos) {
            object = line.substr(0, format);
            continue;
        }
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos || tab < 18) continue;
        const std::string_view head(line.data(), tab);
        const std::size_t section_at = head.rfind(' ');
        const std::string_view section = head.substr(section_at + 1);
        const std::string_view flags = head.substr(17, section_at - 17);
        if (flags.find('O') == std::string_view::npos || !writable_section(section)) continue;
        const std::size_t name_at = line.find(' ', tab);
        if (name_at == std::string::npos) continue;
        const std::string name = whole_variable(line.substr(name_at + 1));
        if (generated(name)) continue;
        found.push_back({object, plain_name(name)});
    }
    return found;
}

std::string object_of(std::string_view module) {
    return std::string(module.substr(module.rfind('/') + 1)) + ".cpp.o";
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::istringstream in{std::string(text)};
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// Each object's variables the registry keeps or names as kept out.
std::map<std::string, std::set<std::string>> accounted_variables() {
    std::map<std::string, std::set<std::string>> accounted;
    for (const ModuleStateEntry* entry : module_states()) {
        for (const std::string& name : words(entry->variables()))
            accounted[object_of(entry->module())].insert(name);
    }
    for (const UnregisteredState& kept_out : unregistered_states())
        accounted[object_of(kept_out.module)].insert(kept_out.variable);
    return accounted;
}

TEST(ModuleStateRegistryTest,
     every_writable_variable_of_the_program_is_registered_or_named_as_kept_out) {
    const std::string table = command_output("objdump -t -C --wide '" DW_CORE_ARCHIVE "' 2>&1");
    const std::vector<WritableObject> objects = writable_objects(table);
    ASSERT_GT(objects.size(), 50u) << "objdump read too little of " << DW_CORE_ARCHIVE << ":\n"
                                   << table.substr(0, 2000);
    const std::map<std::string, std::set<std::string>> accounted = accounted_variables();
    std::set<std::pair<std::string, std::string>> seen;
    for (const WritableObject& object : objects) {
        seen.emplace(object.object, object.name);
        const auto kept = accounted.find(object.object);
        if (kept == accounted.end() || !kept->second.contains(object.name)) {
            ADD_FAILURE() << object.object << ": \"" << object.name
                          << "\" is neither in a registered state nor named as kept out";
        }
    }
    // A name the registry lists must still be one of its file's variables.
    for (const auto& [object, names] : accounted) {
        for (const std::string& name : names) {
            EXPECT_TRUE(seen.contains({object, name}))
                << object << ": \"" << name
                << "\" is listed, but no writable variable has that name";
        }
    }
}

TEST(ModuleStateRegistryTest, every_kept_out_variable_says_why) {
    for (const UnregisteredState& kept_out : unregistered_states())
        EXPECT_GT(std::string_view(kept_out.why).size(), 10u)
            << kept_out.module << " " << kept_out.variable;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// README's layer table by folder: rows "| 7 | ... | `engine/*` |"; only a
// backticked folder pattern names a row's folder, not a folder the text cites.
std::map<std::string, int> readme_layers() {
    std::map<std::string, int> layers;
    std::istringstream lines(read_text(fs::path(DW_SOURCE_DIR) / "README.md"));
    for (std::string line; std::getline(lines, line);) {
        int layer = 0;
        if (std::sscanf(line.c_str(), "| %d |", &layer) != 1) continue;
        for (std::size_t open = line.find('`'); open != std::string::npos;) {
            const std::size_t close = line.find('`', open + 1);
            if (close == std::string::npos) break;
            const std::string word = line.substr(open + 1, close - open - 1);
            if (word.size() > 2 && word.compare(word.size() - 2, 2, "/*") == 0)
                layers[word.substr(0, word.size() - 2)] = layer;
            open = line.find('`', close + 1);
        }
    }
    return layers;
}

// The reset's order follows the layers: a module's path must name its file
// and a folder of README's table, with the table's layer.
TEST(ModuleStateRegistryTest, every_registered_module_is_a_file_in_a_folder_of_the_layer_table) {
    const std::map<std::string, int> layers = readme_layers();
    ASSERT_FALSE(layers.empty());
    for (const ModuleStateEntry* entry : module_states()) {
        const std::string module = entry->module();
        EXPECT_TRUE(fs::exists(fs::path(DW_SOURCE_DIR) / "src" / (module + ".cpp"))) << module;
        const auto row = layers.find(module.substr(0, module.rfind('/')));
        ASSERT_NE(row, layers.end()) << module << ": its folder is no row of the table";
        EXPECT_EQ(module_layer(entry->module()), row->second) << module;
    }
}

}  // namespace
