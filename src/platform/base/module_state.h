#pragma once
// A module's mutable state: one struct of its own, held in a ModuleState at
// namespace scope in the module's file. Its reset assigns a fresh value, so a
// field added to the struct is reset with the rest. Every one registers itself,
// so the program's reset and its tests walk all of them without a list kept by
// hand.

#include <span>

class ModuleStateEntry {
  public:
    ModuleStateEntry(const ModuleStateEntry&) = delete;
    ModuleStateEntry& operator=(const ModuleStateEntry&) = delete;

    // The module's file, as "engine/copy_engine": its folder gives its layer.
    const char* module() const { return module_; }
    // The file's variables this entry keeps, itself among them, by name and
    // separated by spaces, as "records top_window message_window"; a function's
    // own static as "heap()::state".
    const char* variables() const { return variables_; }
    virtual void reset() = 0;
    // Whether the state equals the value it has at start.
    virtual bool fresh() const = 0;
    // For the tests of the program's reset: makes the state one no fresh start
    // has, until its module resets it. False where only the program can.
    virtual bool mark_stale() = 0;

  protected:
    ModuleStateEntry(const char* module, const char* variables);
    ~ModuleStateEntry() = default;

  private:
    const char* module_;
    const char* variables_;
};

// Every module's state, in the order the program initialised them.
std::span<ModuleStateEntry* const> module_states();

// The layer of a module's folder, as README's table has it; 0 for a folder
// the table does not name.
int module_layer(const char* module);

// Resets every module's state, lowest layer first: the heap goes before the
// records and windows whose texts and buffers it held.
void module_states_reset();

// Writable variables kept out of the registry on purpose, each with why.
struct UnregisteredState {
    const char* module;
    const char* variable;
    const char* why;
};
std::span<const UnregisteredState> unregistered_states();

template <class State>
class ModuleState final : public ModuleStateEntry {
  public:
    explicit ModuleState(const char* module, const char* variable = "state")
        : ModuleStateEntry(module, variable) {}

    State& operator*() { return value_; }
    State* operator->() { return &value_; }
    const State* operator->() const { return &value_; }

    void reset() override {
        value_ = State{};
        stale_ = false;
    }
    bool fresh() const override { return !stale_ && value_ == State{}; }
    bool mark_stale() override { return stale_ = true; }

  private:
    State value_{};
    bool stale_ = false;
};

// The program-wide records, the few names the program's design gives to a
// module's variables, and the host's seams stay named variables of their own:
// their module registers its reset and its test of them instead of a struct.
class ModuleRecords final : public ModuleStateEntry {
  public:
    // mark_stale: for a seam no run of the program moves, sets a value no
    // fresh start has, so that only a reset that restores it passes.
    ModuleRecords(const char* module, const char* variables, void (*reset)(), bool (*fresh)(),
                  void (*mark_stale)() = nullptr)
        : ModuleStateEntry(module, variables), reset_(reset), fresh_(fresh), mark_(mark_stale) {}

    void reset() override { reset_(); }
    bool fresh() const override { return fresh_(); }
    bool mark_stale() override {
        if (mark_ == nullptr) return false;
        mark_();
        return true;
    }

  private:
    void (*reset_)();
    bool (*fresh_)();
    void (*mark_)();
};
