#include "names/path_pairs.hpp"

#include <algorithm>

namespace kestova {

namespace {

PathPairs::Path split(NativeView path) {
    const std::size_t cut = last_separator(path);
    // Without a separator the folder is empty and the name is the whole path; "/tmp/a" is cut at
    // 4, giving "/tmp/" and "a".
    const std::size_t folder = cut == NativeView::npos ? 0 : cut + 1;
    return {path.substr(0, folder), path.substr(folder)};
}

}  // namespace

PathPairs::PathPairs(std::initializer_list<std::pair<NativeString, NativeString>> pairs) {
    for (const auto& [old_path, new_path] : pairs) push_back(old_path, new_path);
}

void PathPairs::reserve(std::size_t pairs, std::size_t name_bytes) {
    // Room as for two names a pair: what a batch's pairs leave unused is never touched.
    starts_.reserve(2 * pairs);
    // The 2 * pairs covers the zero that push_name puts after a name.
    names_.reserve(name_bytes + 2 * pairs);
}

PathPairs::Path PathPairs::old_path(std::size_t i) const {
    const Run& run = run_of(i);
    const std::size_t in_run = i - run.first_pair;
    // With both names kept, a pair takes two starts: in a run with first_pair 5 and first_start 5,
    // pair 7 has its old name at 9 and its new one at 10.
    if (run.old_skip == kBothNames) return {folders_[run.old_folder], name(run.first_start + 2 * in_run)};
    return {folders_[run.old_folder], name(run.first_start + in_run).substr(run.old_skip)};
}

PathPairs::Path PathPairs::new_path(std::size_t i) const {
    const Run& run = run_of(i);
    const std::size_t in_run = i - run.first_pair;
    if (run.old_skip == kBothNames) return {folders_[run.new_folder], name(run.first_start + 2 * in_run + 1)};
    return {folders_[run.new_folder], name(run.first_start + in_run)};
}

void PathPairs::push_back(NativeView old_path, NativeView new_path) {
    if (runs_.empty()) return push_back(split(old_path), split(new_path));
    push_back(split_in(old_path, runs_.back().old_folder), split_in(new_path, runs_.back().new_folder));
}

// Most paths lie in the folder of the pair before, and a forward search of the
// name is quicker than a backward one of the whole path.
PathPairs::Path PathPairs::split_in(NativeView path, std::uint32_t likely_folder) const {
    const NativeView folder = folders_[likely_folder];
    // A separator in the rest means the path lies in a deeper folder, so this cut would not be at
    // its last separator.
    if (path.starts_with(folder) && !holds_separator(path.substr(folder.size())))
        return {folder, path.substr(folder.size())};
    return split(path);
}

void PathPairs::push_back(const Path& old_path, const Path& new_path) {
    const std::uint32_t old_folder = folder_index(old_path.folder);
    const std::uint32_t new_folder = folder_index(new_path.folder);
    const NativeView old_name = old_path.name, new_name = new_path.name;
    // "a.txt" to "x_a.txt" gives an offset of 2. For a shorter new name the subtraction wraps, but
    // ends_with is false then too.
    const bool in_new = new_name.size() - old_name.size() < kBothNames && new_name.ends_with(old_name);
    const std::uint32_t old_skip =
        in_new ? static_cast<std::uint32_t>(new_name.size() - old_name.size()) : kBothNames;
    // The run must be added before the names and the count: it records starts_.size() and pairs_
    // as the places this pair is about to take.
    if (runs_.empty() || runs_.back().old_folder != old_folder || runs_.back().new_folder != new_folder ||
        runs_.back().old_skip != old_skip)
        runs_.push_back({pairs_, starts_.size(), old_folder, new_folder, old_skip});
    if (!in_new) push_name(old_name);
    push_name(new_name);
    ++pairs_;
    path_bytes_ += old_path.size() + new_path.size();
}

std::size_t PathPairs::held_bytes() const {
    std::size_t bytes = names_.size() * sizeof(NativeChar) + starts_.size() * sizeof(std::size_t) +
                        runs_.size() * sizeof(Run);
    for (const NativeString& folder : folders_) bytes += folder.size() * sizeof(NativeChar);
    return bytes;
}

bool PathPairs::operator==(const PathPairs& other) const {
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < size(); ++i)
        if (old_path(i) != other.old_path(i) || new_path(i) != other.new_path(i)) return false;
    return true;
}

const PathPairs::Run& PathPairs::run_of(std::size_t pair) const {
    if (runs_.size() == 1) return runs_.front();
    // Finds the first run that begins after the pair, so the one before holds it: with runs from
    // 0, 4 and 9, pair 6 lands in the run from 4. The pair must be below size().
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), pair,
                                        [](std::size_t i, const Run& run) { return i < run.first_pair; });
    return *std::prev(after);
}

// The folder of the last run is met again and again; any other is looked up,
// so that a record whose pairs switch between folders keeps each of them once.
std::uint32_t PathPairs::folder_index(NativeView folder) {
    if (!runs_.empty()) {
        if (folders_[runs_.back().old_folder] == folder) return runs_.back().old_folder;
        if (folders_[runs_.back().new_folder] == folder) return runs_.back().new_folder;
    }
    // The index offered is the place the folder will take in folders_, so map and vector must grow
    // together.
    const auto [found, added] =
        folder_indexes_.try_emplace(NativeString(folder), static_cast<std::uint32_t>(folders_.size()));
    if (added) folders_.emplace_back(folder);
    return found->second;
}

void PathPairs::push_name(NativeView name) {
    // The start is noted before the append; name() relies on the single zero to find where a name
    // ends.
    starts_.push_back(names_.size());
    names_.append(name);
    names_.push_back(NativeChar{});
}

}  // namespace kestova
