/*
 * Checks how facts about the host machine are gathered and packed into the equipment word. One
 * group of tests installs a fake with chosen values and compares the packed word; another builds a
 * small directory tree and has the real reader take it for the file system root. Both the
 * installed facts and the video mode are process-wide, so they have to be put back after use. The
 * last test asks the real machine and can therefore check only ranges.
 */
#include "platform/host/host_facts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/base/video_memory.h"
#include "support/temp_tree.h"

namespace {

// The defaults describe a bare machine, so a test sets just the facts it cares about. The memory
// sizes and kernel release are fixed, as the equipment word does not depend on them here.
struct FakeHostFacts : HostFacts {
    int drives = 0;
    bool coprocessor = false;
    int serial = 0;
    int printer_count = 0;
    bool game_port = false;

    int floppy_drives() override { return drives; }
    bool has_coprocessor() override { return coprocessor; }
    int serial_ports() override { return serial; }
    int printers() override { return printer_count; }
    bool has_game_port() override { return game_port; }
    long available_memory_kb() override { return 512; }
    long total_memory_kb() override { return 1024; }
    std::string kernel_release() override { return "6.1.0"; }
};

// Installs facts and a video mode for one test, and puts the real ones back.
class InstalledFacts {
  public:
    // The old mode is saved in the initializer list, before the body overwrites it. The facts are
    // held by address, so they must be declared before this object and outlive it.
    InstalledFacts(HostFacts& facts, int video_mode) : saved_mode_(video().video_mode) {
        set_host_facts(&facts);
        video().video_mode = video_mode;
    }
    ~InstalledFacts() {
        set_host_facts(nullptr);
        video().video_mode = saved_mode_;
    }

  private:
    int saved_mode_;
};

// Each fact adds its own bits. For "everything, mono": a drive is present 0x0001, coprocessor
// 0x0002, mono 0x0030, second drive 0x0040, two serial ports 0x0400, game port 0x1000 and one
// printer 0x4000, which together make 0x5473. The drive count is stored less one, so four drives
// give 0x00C1 and six are held to the same value.
TEST(HostFacts, equipment_word_holds_the_facts) {
    const struct {
        const char* name;
        int drives;
        bool coprocessor;
        int serial;
        int printers;
        bool game_port;
        int video_mode;
        std::uint16_t word;
    } cases[] = {
        {"bare colour machine", 0, false, 0, 0, false, VIDEO_MODE_COLOUR, 0x0020},
        {"bare mono machine", 0, false, 0, 0, false, VIDEO_MODE_MONO, 0x0030},
        {"one diskette drive", 1, false, 0, 0, false, VIDEO_MODE_COLOUR, 0x0021},
        {"two diskette drives", 2, false, 0, 0, false, VIDEO_MODE_COLOUR, 0x0061},
        {"four diskette drives", 4, false, 0, 0, false, VIDEO_MODE_COLOUR, 0x00E1},
        {"more drives than the word holds", 6, false, 0, 0, false, VIDEO_MODE_COLOUR, 0x00E1},
        {"coprocessor", 0, true, 0, 0, false, VIDEO_MODE_COLOUR, 0x0022},
        {"one serial port", 0, false, 1, 0, false, VIDEO_MODE_COLOUR, 0x0220},
        {"seven serial ports", 0, false, 7, 0, false, VIDEO_MODE_COLOUR, 0x0E20},
        {"game port", 0, false, 0, 0, true, VIDEO_MODE_COLOUR, 0x1020},
        {"one printer", 0, false, 0, 1, false, VIDEO_MODE_COLOUR, 0x4020},
        {"three printers", 0, false, 0, 3, false, VIDEO_MODE_COLOUR, 0xC020},
        {"everything, mono", 2, true, 2, 1, true, VIDEO_MODE_MONO, 0x5473},
    };
    for (const auto& c : cases) {
        FakeHostFacts facts;
        facts.drives = c.drives;
        facts.coprocessor = c.coprocessor;
        facts.serial = c.serial;
        facts.printer_count = c.printers;
        facts.game_port = c.game_port;
        // Destroyed at the end of each pass, before facts, so the real facts and the saved mode
        // are back before the next case installs its own.
        InstalledFacts installed(facts, c.video_mode);
        EXPECT_EQ(equipment_word(), c.word)
            << c.name << std::hex << ": got 0x" << equipment_word() << ", want 0x" << c.word;
    }
}

TEST(HostFacts, installed_facts_replace_the_hosts_until_removed) {
    FakeHostFacts facts;
    set_host_facts(&facts);
    EXPECT_EQ(&host_facts(), &facts);
    set_host_facts(nullptr);
    EXPECT_NE(&host_facts(), &facts);
}

// A throwaway directory tree standing in for a host's /proc, /sys and /dev.
class HostFactsFromTree : public ::testing::Test {
  protected:
    void write(const std::string& path, const std::string& text) { tree_.file(path, text); }
    void make_dir(const std::string& path) { tree_.directory(path); }
    // Builds a new reader over the same tree at each call; a test that wants to see one reader
    // notice changes must keep the result.
    std::unique_ptr<HostFacts> facts() { return host_facts_from_root(tree_.root()); }

    TempTree tree_{"dw_host_facts_"};
};

TEST_F(HostFactsFromTree, devices_are_counted_from_sys_and_dev) {
    make_dir("sys/block/fd0");
    make_dir("sys/block/fd1");
    make_dir("sys/block/vda");
    // A ttyS entry counts only if its type is not 0: the kernel lists ports with no chip behind
    // them as type 0. So ttyS0 counts, ttyS1 and ttyS2 do not, and the USB and ACM entries count
    // without a type file.
    write("sys/class/tty/ttyS0/type", "4\n");
    write("sys/class/tty/ttyS1/type", "0\n");
    write("sys/class/tty/ttyS2/type", "0\n");
    make_dir("sys/class/tty/ttyUSB0");
    make_dir("sys/class/tty/ttyACM0");
    make_dir("sys/class/tty/tty1");
    make_dir("sys/class/printer/lp0");
    make_dir("sys/class/usbmisc/lp1");
    // Shares the usbmisc directory with lp1 but is no printer, so the total stays at two: lp0 from
    // one directory and lp1 from the other.
    make_dir("sys/class/usbmisc/hiddev0");
    write("dev/input/js0", "");
    const auto facts = this->facts();
    EXPECT_EQ(facts->floppy_drives(), 2);
    EXPECT_EQ(facts->serial_ports(), 3) << "ttyS0, ttyUSB0 and ttyACM0";
    EXPECT_EQ(facts->printers(), 2);
    EXPECT_TRUE(facts->has_game_port());
}

TEST_F(HostFactsFromTree, empty_host_has_no_devices) {
    // An input directory that exists but holds no js entry must not pass for a game port.
    make_dir("dev/input/mice");
    const auto facts = this->facts();
    EXPECT_EQ(facts->floppy_drives(), 0);
    EXPECT_EQ(facts->serial_ports(), 0);
    EXPECT_EQ(facts->printers(), 0);
    EXPECT_FALSE(facts->has_game_port());
    EXPECT_EQ(facts->available_memory_kb(), 0);
    EXPECT_EQ(facts->total_memory_kb(), 0);
    EXPECT_FALSE(facts->kernel_release().empty()) << "falls back to uname";
}

TEST_F(HostFactsFromTree, device_counts_stop_at_what_the_equipment_word_holds) {
    // Nine ports are cut to 7 and five printers to 3, the largest values that fit the three and
    // two bits these counts have in the equipment word.
    for (int i = 0; i < 9; ++i)
        make_dir("sys/class/tty/ttyUSB" + std::to_string(i));
    for (int i = 0; i < 5; ++i)
        make_dir("sys/class/printer/lp" + std::to_string(i));
    const auto facts = this->facts();
    EXPECT_EQ(facts->serial_ports(), 7);
    EXPECT_EQ(facts->printers(), 3);
}

// The feature must match as a whole word: "fpu_exception" does not stand for "fpu". ARM lines name
// it "fp" or "vfp" instead. Where no feature line is found, as in the last case, a coprocessor is
// assumed.
TEST_F(HostFactsFromTree, coprocessor_comes_from_the_cpu_feature_line) {
    const struct {
        const char* name;
        const char* cpuinfo;
        bool coprocessor;
    } cases[] = {
        {"x86 with fpu", "processor\t: 0\nflags\t\t: fpu vme de pse tsc\n", true},
        {"x86 without fpu", "processor\t: 0\nflags\t\t: vme de pse tsc fpu_exception\n", false},
        {"arm64", "processor\t: 0\nFeatures\t: fp asimd evtstrm aes\n", true},
        {"arm with vfp", "Features\t: half thumb fastmult vfp edsp\n", true},
        {"soft-float arm", "Features\t: half thumb fastmult edsp\n", false},
        {"no feature line", "processor\t: 0\nisa\t\t: rv64imafdc\n", true},
    };
    for (const auto& c : cases) {
        // Replaces the file from the previous case, and facts() then makes a new reader for it.
        write("proc/cpuinfo", c.cpuinfo);
        EXPECT_EQ(facts()->has_coprocessor(), c.coprocessor) << c.name;
    }
}

TEST_F(HostFactsFromTree, memory_and_kernel_come_from_proc) {
    // MemAvailable is preferred to MemFree when both are there, so 9876543 is expected and not
    // 1234567. The newline that ends the release file must not be part of the returned string.
    write(
        "proc/meminfo",
        "MemTotal:       16316412 kB\nMemFree:         1234567 kB\nMemAvailable:    9876543 kB\n");
    write("proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
    const auto facts = this->facts();
    EXPECT_EQ(facts->total_memory_kb(), 16316412);
    EXPECT_EQ(facts->available_memory_kb(), 9876543);
    EXPECT_EQ(facts->kernel_release(), "6.1.0-18-amd64");
}

TEST_F(HostFactsFromTree, available_memory_falls_back_to_free_memory_on_old_kernels) {
    write("proc/meminfo", "MemTotal:        8000 kB\nMemFree:         3000 kB\n");
    EXPECT_EQ(facts()->available_memory_kb(), 3000);
}

TEST_F(HostFactsFromTree, memory_is_read_afresh_at_each_call) {
    write("proc/meminfo", "MemTotal:        8000 kB\nMemAvailable:    3000 kB\n");
    const auto facts = this->facts();
    EXPECT_EQ(facts->total_memory_kb(), 8000);
    EXPECT_EQ(facts->available_memory_kb(), 3000);
    // The same reader must return the new figures, so neither value may be kept from the first
    // call. The two are asked in the opposite order this time, which shows that neither depends on
    // the other being read first.
    write("proc/meminfo", "MemTotal:        9000 kB\nMemAvailable:    2000 kB\n");
    EXPECT_EQ(facts->available_memory_kb(), 2000);
    EXPECT_EQ(facts->total_memory_kb(), 9000);
}

// A USB serial adapter, a printer or a joystick plugged in while the program
// runs is in the next MACHINE INFO.
TEST_F(HostFactsFromTree, devices_plugged_in_after_the_first_look_are_counted) {
    make_dir("sys/class/tty/ttyUSB0");
    const auto facts = this->facts();
    EXPECT_EQ(facts->serial_ports(), 1);
    EXPECT_EQ(facts->printers(), 0);
    EXPECT_FALSE(facts->has_game_port());
    EXPECT_EQ(facts->floppy_drives(), 0);
    // Added after the reader has already answered once for all four kinds of device; a count
    // remembered from that first look would fail below.
    make_dir("sys/class/tty/ttyUSB1");
    make_dir("sys/class/printer/lp0");
    write("dev/input/js0", "");
    make_dir("sys/block/fd0");
    EXPECT_EQ(facts->serial_ports(), 2);
    EXPECT_EQ(facts->printers(), 1);
    EXPECT_TRUE(facts->has_game_port());
    EXPECT_EQ(facts->floppy_drives(), 1);
}

TEST(HostFacts, real_host_gives_plausible_facts) {
    HostFacts& facts = host_facts();
    const long total = facts.total_memory_kb();
    const long available = facts.available_memory_kb();
    EXPECT_GT(total, 0);
    EXPECT_GE(available, 0);
    // The two figures come from separate calls, but available memory stays below the total on a
    // running system.
    EXPECT_LE(available, total);
    EXPECT_FALSE(facts.kernel_release().empty());
    EXPECT_GE(facts.floppy_drives(), 0);
    EXPECT_TRUE(facts.serial_ports() >= 0 && facts.serial_ports() <= 7) << facts.serial_ports();
    EXPECT_TRUE(facts.printers() >= 0 && facts.printers() <= 3) << facts.printers();
}

}  // namespace
