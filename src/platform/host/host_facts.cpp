#include "platform/host/host_facts.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

#include "platform/base/video_memory.h"

namespace {

namespace fs = std::filesystem;

constexpr int MAX_DISKETTE_DRIVES = 4;
constexpr int MAX_SERIAL_PORTS = 7;
constexpr int MAX_PRINTERS = 3;

// Device directories whose entries count, by name prefix.
struct DeviceEntries {
    std::string_view directory;
    std::string_view prefix;
};
constexpr DeviceEntries DISKETTE_DEVICES[] = {{"sys/block", "fd"}};
constexpr DeviceEntries PRINTER_DEVICES[] = {{"sys/class/printer", ""},
                                             {"sys/class/usbmisc", "lp"}};
constexpr DeviceEntries JOYSTICK_DEVICES[] = {{"dev/input", "js"}};
// USB serial adapters have a device behind them by being there at all.
constexpr DeviceEntries USB_SERIAL_DEVICES[] = {{"sys/class/tty", "ttyUSB"},
                                                {"sys/class/tty", "ttyACM"}};
// The kernel makes ttyS0-ttyS31 whether or not a UART answers; type 0 means none.
constexpr DeviceEntries UART_DEVICES[] = {{"sys/class/tty", "ttyS"}};

// cpuinfo lines that list CPU features, and the words that mean an FPU (x86, ARM).
constexpr std::string_view FEATURE_KEYS[] = {"flags", "Features"};
constexpr std::string_view FPU_WORDS[] = {"fpu", "fp", "vfp"};

template <std::size_t N>
bool listed(const std::string_view (&list)[N], std::string_view word) {
    return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\n");
    return text.substr(first, last - first + 1);
}

// Calls visit(key, value) for each "key: value" line.
template <typename Visit>
void for_each_field(std::string_view text, Visit visit) {
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            visit(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
        }
    }
}

template <typename Accept>
int count_entries(const fs::path& root, const DeviceEntries& devices, Accept accept) {
    std::error_code error;
    fs::directory_iterator entry(root / devices.directory, error);
    int count = 0;
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.starts_with(devices.prefix) && accept(entry->path())) ++count;
    }
    return count;
}

template <std::size_t N>
int count_devices(const fs::path& root, const DeviceEntries (&devices)[N]) {
    int count = 0;
    for (const DeviceEntries& each : devices) {
        count += count_entries(root, each, [](const fs::path&) { return true; });
    }
    return count;
}

bool uart_present(const fs::path& device) {
    const std::string type = read_text(device / "type");
    return !trimmed(type).empty() && std::atoi(type.c_str()) != 0;
}

class LinuxHostFacts : public HostFacts {
  public:
    explicit LinuxHostFacts(fs::path root) : root_(std::move(root)) {}

    // Read at each call: an adapter plugged in or memory added while the
    // program runs shows the next time a box opens.
    int floppy_drives() override { return count_devices(root_, DISKETTE_DEVICES); }

    bool has_coprocessor() override { return read_coprocessor(); }

    int serial_ports() override {
        int ports = count_devices(root_, USB_SERIAL_DEVICES);
        for (const DeviceEntries& uarts : UART_DEVICES) {
            ports += count_entries(root_, uarts, uart_present);
        }
        return std::min(ports, MAX_SERIAL_PORTS);
    }

    int printers() override {
        return std::min(count_devices(root_, PRINTER_DEVICES), MAX_PRINTERS);
    }

    bool has_game_port() override { return count_devices(root_, JOYSTICK_DEVICES) > 0; }

    long available_memory_kb() override {
        const std::string meminfo = read_text(root_ / "proc/meminfo");
        const long available = meminfo_kb(meminfo, "MemAvailable");
        // Kernels before 3.14 have no MemAvailable.
        return available >= 0 ? available : std::max(meminfo_kb(meminfo, "MemFree"), 0L);
    }

    long total_memory_kb() override {
        return std::max(meminfo_kb(read_text(root_ / "proc/meminfo"), "MemTotal"), 0L);
    }

    std::string kernel_release() override {
        if (!kernel_release_) kernel_release_ = read_kernel_release();
        return *kernel_release_;
    }

  private:
    // No feature line at all (an unusual architecture, no /proc): every CPU this
    // runs on in practice has hardware floating point, so say yes.
    bool read_coprocessor() const {
        std::optional<bool> found;
        for_each_field(read_text(root_ / "proc/cpuinfo"),
                       [&](std::string_view key, std::string_view value) {
                           if (found || !listed(FEATURE_KEYS, key)) return;
                           found = false;
                           std::istringstream words{std::string(value)};
                           for (std::string word; words >> word;)
                               found = *found || listed(FPU_WORDS, word);
                       });
        return found.value_or(true);
    }

    // -1 when the field is missing.
    static long meminfo_kb(std::string_view meminfo, std::string_view field) {
        long kb = -1;
        for_each_field(meminfo, [&](std::string_view key, std::string_view value) {
            if (key == field) kb = std::atol(std::string(value).c_str());
        });
        return kb;
    }

    std::string read_kernel_release() const {
        const std::string release{trimmed(read_text(root_ / "proc/sys/kernel/osrelease"))};
        if (!release.empty()) return release;
        utsname names{};
        if (uname(&names) != 0) return {};
        return names.release;
    }

    fs::path root_;
    // The running kernel cannot change under the program.
    std::optional<std::string> kernel_release_;
};

HostFacts* installed_facts = nullptr;

}  // namespace

// The facts of a host whose /proc, /sys and /dev lie under root; tests point it
// at fixture trees.
std::unique_ptr<HostFacts> host_facts_from_root(const std::string& root) {
    return std::make_unique<LinuxHostFacts>(root);
}

HostFacts& host_facts() {
    static LinuxHostFacts own("/");
    return installed_facts != nullptr ? *installed_facts : own;
}

void set_host_facts(HostFacts* facts) {
    installed_facts = facts;
}

unsigned equipment_video_bits() {
    return video().video_mode == VIDEO_MODE_MONO ? 3u : 2u;
}

std::uint16_t equipment_word() {
    HostFacts& facts = host_facts();
    unsigned word = 0;
    const int drives = std::clamp(facts.floppy_drives(), 0, MAX_DISKETTE_DRIVES);
    if (drives > 0) word |= 0x0001 | (drives - 1) << 6;
    if (facts.has_coprocessor()) word |= 0x0002;
    word |= equipment_video_bits() << 4;
    word |= std::clamp(facts.serial_ports(), 0, MAX_SERIAL_PORTS) << 9;
    if (facts.has_game_port()) word |= 0x1000;
    word |= std::clamp(facts.printers(), 0, MAX_PRINTERS) << 14;
    return static_cast<std::uint16_t>(word);
}
