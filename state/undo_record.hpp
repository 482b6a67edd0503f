#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "names/path_pairs.hpp"

namespace kestova {

// What the last batch did, so it can be reversed, also in a later run.
struct UndoRecord {
    // (old full path, new full path), in the order of the renames.
    PathPairs operations;
    NativeString folder;  // the batch's folder text as typed
    std::optional<std::int32_t> original_count;

    bool operator==(const UndoRecord&) const = default;
};

}  // namespace kestova
