#pragma once
// A module's mutable state: one struct of its own, held in a ModuleState at
// namespace scope in the module's file. Its reset assigns a fresh value, so a
// field added to the struct is reset with the rest. Every one registers itself,
// so the program's tests can walk all of them without a list kept by hand.

#include <span>

class ModuleStateEntry {
  public:
    ModuleStateEntry(const ModuleStateEntry&) = delete;
    ModuleStateEntry& operator=(const ModuleStateEntry&) = delete;

    // The module's file, as "engine/copy_engine".
    const char* module() const { return module_; }
    virtual void reset() = 0;
    // Whether the state equals the value it has at start.
    virtual bool fresh() const = 0;
    // For the tests of the program's reset: makes the state one no fresh start
    // has, until its module resets it. False where only the program can.
    virtual bool mark_stale() = 0;

  protected:
    explicit ModuleStateEntry(const char* module);
    ~ModuleStateEntry() = default;

  private:
    const char* module_;
};

// Every module's state, in the order the program initialised them.
std::span<ModuleStateEntry* const> module_states();

template <class State>
class ModuleState final : public ModuleStateEntry {
  public:
    explicit ModuleState(const char* module) : ModuleStateEntry(module) {}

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

// The program-wide records, and the few names the program's design gives to
// a module's variables, stay named variables of their own: their module
// registers its reset and its test of them instead of a struct.
class ModuleRecords final : public ModuleStateEntry {
  public:
    ModuleRecords(const char* module, void (*reset)(), bool (*fresh)())
        : ModuleStateEntry(module), reset_(reset), fresh_(fresh) {}

    void reset() override { reset_(); }
    bool fresh() const override { return fresh_(); }
    bool mark_stale() override { return false; }

  private:
    void (*reset_)();
    bool (*fresh_)();
};
