/*
 * Builds names and paths as plain text, without a look at the disk. The forms that return a string
 * fill a fresh one through their `_into` partners, so both give the same result.
 */
#include "renaming/naming_rule.hpp"

namespace kestova {

NativeString new_name(const NativeString& prefix, const NativeString& connector, NativeView old_name) {
    NativeString result;
    new_name_into(prefix, connector, old_name, result);
    return result;
}

void new_name_into(const NativeString& prefix, const NativeString& connector, NativeView old_name,
                   NativeString& renamed) {
    // Emptied before old_name is read, so old_name must not be a view into `renamed`.
    renamed.clear();
    renamed.reserve(prefix.size() + connector.size() + old_name.size());
    renamed += prefix;
    renamed += connector;
    renamed += old_name;
}

NativeString join_path(const NativeString& folder, NativeView name) {
    NativeString joined;
    join_path_into(folder, name, joined);
    return joined;
}

NativeString last_component(NativeView path) {
    const auto cut = last_separator(path);
    return NativeString(cut == NativeView::npos ? path : path.substr(cut + 1));
}

}  // namespace kestova
