#include "names/path_pairs.hpp"

namespace kestova {

PathPairs::PathPairs(std::initializer_list<std::pair<NativeString, NativeString>> pairs) {
    for (const auto& [old_path, new_path] : pairs) push_back(old_path, new_path);
}

void PathPairs::reserve(std::size_t pairs, std::size_t path_bytes) {
    starts_.reserve(2 * pairs);
    bytes_.reserve(path_bytes + 2 * pairs);
}

void PathPairs::push_back(NativeView old_path, NativeView new_path) {
    starts_.push_back(bytes_.size());
    bytes_.append(old_path);
    bytes_.push_back(0);
    starts_.push_back(bytes_.size());
    bytes_.append(new_path);
    bytes_.push_back(0);
}

}  // namespace kestova
