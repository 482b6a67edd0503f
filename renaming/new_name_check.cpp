#include "renaming/new_name_check.hpp"

#include <unordered_map>
#include <unordered_set>

#include "renaming/naming_rule.hpp"

namespace kestova {

const char* new_name_refusal(NativeView new_name, const NameFilter& own_names) {
    // The system would see such a name cut short and rename to a name never shown.
    if (holds_nul(new_name)) return kNulInNameReason;
    // A separator would move the file out of its folder, or into a subfolder.
    if (holds_separator(new_name)) return kSeparatorInNameReason;
    if (holds_drive_or_stream(new_name)) return kDriveOrStreamReason;
    if (own_names && own_names(new_name)) return kOwnNameReason;
    return nullptr;
}

namespace {

// The planned files whose names are new names of others (they begin with
// prefix and connector), by the rest of the name; only these can take a new
// name, so a folder without one costs no table.
std::unordered_map<NativeView, std::size_t> holders_of_new_names(const NativeString& start,
                                                                 const NameList& names) {
    std::unordered_map<NativeView, std::size_t> holder;
    for (std::size_t j = 0; j < names.size(); ++j)
        if (names[j].size() > start.size() && names[j].starts_with(start))
            holder.emplace(names[j].substr(start.size()), j);
    return holder;
}

}  // namespace

std::vector<RefusedName> refused_new_names(const NativeString& prefix, const NativeString& connector,
                                           const NameList& names, const NameFilter& own_names,
                                           const NameRules& rules) {
    std::vector<RefusedName> refused;
    // A listed name holds neither; only the prefix and the connector can, and
    // then every new name does.
    if (const char* reason = new_name_refusal(prefix + connector, {})) {
        refused.reserve(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) refused.push_back({i, reason});
        return refused;
    }
    // On a usual file system only a long name can be refused: no name is built for the rest.
    const std::size_t added = prefix.size() + connector.size();
    const bool plain = !rules.windows_characters && !rules.device_names && !rules.utf16_length;
    // A new name is taken when the planned file that has it comes later, or
    // came earlier but keeps it, its own rename refused.
    const std::unordered_map<NativeView, std::size_t> holder =
        holders_of_new_names(prefix + connector, names);
    std::unordered_set<std::size_t> holders_kept;
    NativeString renamed;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto held = holder.empty() ? holder.end() : holder.find(names[i]);
        const bool taken = held != holder.end() && (held->second > i || holders_kept.contains(held->second));
        if (plain && !own_names && !taken && added + names[i].size() <= 255) continue;
        renamed.assign(prefix).append(connector).append(names[i]);
        std::string why;
        if (own_names && own_names(renamed)) {
            why = kOwnNameReason;
        } else if (why = file_system_refusal(renamed, rules); why.empty() && taken) {
            why = kTakenNameReason;
        }
        if (why.empty()) continue;
        refused.push_back({i, std::move(why)});
        if (!holder.empty() && names[i].starts_with(prefix + connector)) holders_kept.insert(i);
    }
    return refused;
}

}  // namespace kestova
