#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "names/native_name.hpp"

namespace kestova {

// Ordered pairs of full paths (old, new). A batch's paths share one folder,
// so each path is kept as its folder part, stored once, and its name, in one buffer:
// a million renames cost their names' bytes, not a million copies of the folder and two heap strings a pair.
// A batch's new name ends with the old one (prefix + connector + old name): such
// a pair keeps the new name alone, with one offset, and its old name is the new name's end.
class PathPairs {
public:
    // A path as it is kept: the part up to and with its last separator (empty
    // when there is none), then the rest, which is followed by a terminating
    // zero. Joined they give the path exactly as it was given. The views stay
    // valid until the pairs they come from change.
    struct Path {
        NativeView folder;
        NativeView name;

        std::size_t size() const { return folder.size() + name.size(); }
        void join_into(NativeString& out) const {
            out.assign(folder);
            out.append(name);
        }
        NativeString joined() const {
            NativeString out;
            join_into(out);
            return out;
        }
        bool holds_nul() const { return kestova::holds_nul(folder) || kestova::holds_nul(name); }
        // A path is cut at its last separator, so equal paths have equal parts.
        bool operator==(const Path& other) const { return folder == other.folder && name == other.name; }
    };

    PathPairs() = default;
    PathPairs(std::initializer_list<std::pair<NativeString, NativeString>> pairs);

    // Room for the pairs, whose names (the parts after the folders) take name_bytes.
    void reserve(std::size_t pairs, std::size_t name_bytes);
    void push_back(NativeView old_path, NativeView new_path);
    // From other pairs, never from these.
    void push_back(const Path& old_path, const Path& new_path);

    std::size_t size() const { return pairs_; }
    bool empty() const { return pairs_ == 0; }
    Path old_path(std::size_t i) const;
    Path new_path(std::size_t i) const;
    // Bytes of all the paths joined, for sizing what is made of them.
    std::size_t path_bytes() const { return path_bytes_; }
    // Bytes the pairs themselves hold: names, folders, offsets and runs.
    std::size_t held_bytes() const;

    bool operator==(const PathPairs& other) const;

private:
    // Each pair keeps both its names, not only the new one.
    static constexpr std::uint32_t kBothNames = UINT32_MAX;

    // Pairs from first_pair on, up to the next run, have these folder parts,
    // and their names begin at starts_[first_start]. Where old_skip is not
    // kBothNames, a pair keeps its new name alone and its old name is what
    // follows the first old_skip units of it.
    struct Run {
        std::size_t first_pair;
        std::size_t first_start;
        std::uint32_t old_folder, new_folder;
        std::uint32_t old_skip;
    };

    const Run& run_of(std::size_t pair) const;
    Path split_in(NativeView path, std::uint32_t likely_folder) const;
    std::uint32_t folder_index(NativeView folder);
    void push_name(NativeView name);
    NativeView name(std::size_t k) const {
        const std::size_t end = k + 1 < starts_.size() ? starts_[k + 1] - 1 : names_.size() - 1;
        return NativeView(names_.data() + starts_[k], end - starts_[k]);
    }

    NativeString names_;
    std::vector<std::size_t> starts_;
    std::vector<NativeString> folders_;
    std::unordered_map<NativeString, std::uint32_t> folder_indexes_;
    std::vector<Run> runs_;
    std::size_t pairs_ = 0;
    std::size_t path_bytes_ = 0;
};

}  // namespace kestova
