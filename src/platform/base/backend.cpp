#include "platform/base/backend.h"

namespace {

// Stands in before a back end is installed: shows nothing, has no keys, and
// ends the program rather than wait forever for one.
class NullBackend final : public Backend {
  public:
    void changed() override {}
    void flush() override {}
    bool key_waiting() override { return false; }
    BiosKey take_key() override { return BiosKey{}; }
    bool take_escape() override { return false; }
    void wait_key() override;
    void discard_typed_ahead() override {}
    void discard_burst() override {}
    void bell() override {}
};

NullBackend null_backend;
Backend* current = &null_backend;
std::uint64_t keys_taken = 0;

}  // namespace

#include "platform/base/program_end.h"

void NullBackend::wait_key() {
    end_program(1);
}

Backend& backend() {
    return *current;
}

void set_backend(Backend* replacement) {
    current = replacement ? replacement : &null_backend;
}

std::uint64_t keys_read() {
    return keys_taken;
}

void count_key_read() {
    ++keys_taken;
}
