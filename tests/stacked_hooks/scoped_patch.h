// Restorable patches: objects that remember the host bytes a patch is about to
// overwrite and write them back on revert() or destruction. The stacked
// hooks' building block, kept beside the tests and the benchmark that use
// them; the plugin's own sites go through call gates (codepatch/gated_call.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "codepatch/memory.h"
#include "codepatch/patch_address.h"

namespace stacked_hooks {

using codepatch::patch_address;
using codepatch::protected_read;
using codepatch::protected_write;
using codepatch::protection;

// The one contract of the restorable patches: a patch never saves more
// bytes than it can hold. A violation calls the handler (by default: print
// the failed condition), then aborts. Tests install a handler of their own.
using contract_handler = void (*)(const char* condition);
inline void default_contract_handler(const char* condition) {
    std::fprintf(stderr, "Assertion failed: %s\n", condition);
    std::fflush(stderr);
}
inline contract_handler current_contract_handler = default_contract_handler;
inline contract_handler set_contract_handler(contract_handler handler) {
    const contract_handler previous = current_contract_handler;
    current_contract_handler = handler ? handler : default_contract_handler;
    return previous;
}
[[noreturn]] inline void contract_violation(const char* condition) {
    current_contract_handler(condition);
    std::abort();
}

// Root of the restorable patches.
class scoped_base {
public:
    virtual ~scoped_base() = default;
    virtual void revert() = 0;

protected:
    scoped_base() = default;
    scoped_base(const scoped_base&) = default;
    scoped_base& operator=(const scoped_base&) = default;
};

// Remembers up to `bufsize` bytes of host memory.
// Empty (is_saved false) --capture--> Saved --revert/destruction--> Empty.
template <std::uint32_t bufsize>
class scoped_basic : public scoped_base {
public:
    scoped_basic() = default;
    ~scoped_basic() override { scoped_basic::revert(); }  // this class's own revert

    scoped_basic(const scoped_basic&) = delete;
    scoped_basic& operator=(const scoped_basic&) = delete;

    // Writes the saved bytes back (if any) and forgets them.
    void revert() override {
        if (!is_saved_) return;
        protected_write(address_, saved_bytes_, size_, mode_);
        is_saved_ = false;
    }

    // Saves `count` bytes at `at`; whatever was saved before goes back first,
    // through the virtual revert so that a subclass's revert runs.
    virtual void capture(patch_address at, std::uint32_t count, protection access) {
        if (!(count <= bufsize)) contract_violation("size <= bufsize");
        revert();
        is_saved_ = true;
        address_ = at;
        size_ = count;
        mode_ = access;
        protected_read(address_, saved_bytes_, size_, mode_);
    }

    bool is_saved() const { return is_saved_; }
    patch_address address() const { return address_; }
    std::uint32_t size() const { return size_; }
    const std::uint8_t* saved_bytes() const { return saved_bytes_; }
    static constexpr std::uint32_t capacity = bufsize;

private:
    std::uint8_t saved_bytes_[bufsize] = {};
    patch_address address_;
    std::uint32_t size_ = 0;
    bool is_saved_ = false;
    protection mode_ = protection::keep;  // how the bytes are written back
};

// The 5 bytes of one relative call instruction (E8 rel32).
class scoped_call : public scoped_basic<5> {};
static_assert(scoped_call::capacity == 5, "a relative call is E8 and a 32-bit displacement");

}  // namespace stacked_hooks
