#include "renaming/new_name_check.hpp"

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

std::vector<RefusedName> refused_new_names(const NativeString& prefix, const NativeString& connector,
                                           const std::vector<NativeString>& names,
                                           const NameFilter& own_names, const NameRules& rules) {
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
    NativeString renamed;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (plain && !own_names && added + names[i].size() <= 255) continue;
        renamed.assign(prefix).append(connector).append(names[i]);
        if (own_names && own_names(renamed)) {
            refused.push_back({i, kOwnNameReason});
        } else if (std::string why = file_system_refusal(renamed, rules); !why.empty()) {
            refused.push_back({i, std::move(why)});
        }
    }
    return refused;
}

}  // namespace kestova
