#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "names/native_name.hpp"

namespace kestova {

// Ordered pairs of full paths (old, new), kept in one buffer: a batch of a
// million files costs the paths' bytes and two offsets a pair, not two heap
// strings a pair. Every path is followed by a terminating zero, so it can go
// to the system as it is.
class PathPairs {
public:
    PathPairs() = default;
    PathPairs(std::initializer_list<std::pair<NativeString, NativeString>> pairs);

    void reserve(std::size_t pairs, std::size_t path_bytes);
    void push_back(NativeView old_path, NativeView new_path);

    std::size_t size() const { return starts_.size() / 2; }
    bool empty() const { return starts_.empty(); }
    NativeView old_path(std::size_t i) const { return path(2 * i); }
    NativeView new_path(std::size_t i) const { return path(2 * i + 1); }
    // Bytes of all paths, for sizing what is made of them.
    std::size_t path_bytes() const { return bytes_.size(); }

    bool operator==(const PathPairs& other) const = default;

private:
    NativeView path(std::size_t k) const {
        const std::size_t end = k + 1 < starts_.size() ? starts_[k + 1] - 1 : bytes_.size() - 1;
        return NativeView(bytes_.data() + starts_[k], end - starts_[k]);
    }

    NativeString bytes_;
    std::vector<std::size_t> starts_;
};

}  // namespace kestova
