// FNV-1a over what a read came to: equal for two reads that came to the same.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plugin {

class Fingerprint {
public:
    void Mix(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) value_ = (value_ ^ bytes[i]) * 1099511628211ull;
    }
    template <typename T>
    void Mix(const T& value) {
        Mix(&value, sizeof value);
    }
    std::uint64_t Value() const { return value_; }

private:
    std::uint64_t value_ = 14695981039346656037ull;
};

}  // namespace plugin
