/*
 * Judges whether a file system would refuse a name and words the reason. The checks switched on in
 * NameRules run in a fixed order and the first objection is returned, so a name with several
 * faults reports one. The length check runs under any rules, and an empty text means no objection.
 */
#include "renaming/name_rules.hpp"

#include <algorithm>
#include <array>
#include <type_traits>

#include "names/utf8.hpp"

namespace kestova {

namespace {

constexpr std::size_t kLongestName = 255;

// The name's length in the unit its file system counts.
std::size_t length_of(NativeView name, bool utf16) {
#ifdef _WIN32
    (void)utf16;
    return name.size();
#else
    if (!utf16) return name.size();
    std::size_t units = 0;
    for (std::size_t i = 0; i < name.size();) {
        const Utf8Sequence d = decode_utf8_at(name, i);
        // A length of 0 marks bytes that do not decode: stepping over one byte keeps the loop
        // moving, and it counts as one unit.
        const std::size_t step = d.length == 0 ? 1 : d.length;
        // A four-byte sequence takes a surrogate pair in UTF-16: one character each of 1, 3 and 4
        // bytes makes 8 bytes but 4 units.
        units += d.length == 4 ? 2 : 1;
        i += step;
    }
    return units;
#endif
}

}  // namespace

bool is_device_name(NativeView name) {
    // The part before the first dot, without the spaces Windows drops there too.
    NativeView stem = name.substr(0, std::min(name.find(NativeChar('.')), name.size()));
    while (!stem.empty() && stem.back() == NativeChar(' ')) stem.remove_suffix(1);
    if (stem.size() != 3 && stem.size() != 4) return false;
    std::string upper;
    for (const NativeChar c : stem) {
        // Compared as unsigned, because a byte above 0x7F is negative where char is signed and
        // would slip through.
        if (static_cast<std::make_unsigned_t<NativeChar>>(c) > 0x7F) return false;
        upper.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    }
    static constexpr std::array<const char*, 4> kNames = {"CON", "PRN", "AUX", "NUL"};
    if (std::find(kNames.begin(), kNames.end(), upper) != kNames.end()) return true;
    // "com1.txt" matches by its stem COM1; COM0 does not, and COM10 was already ruled out by its
    // length.
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
           upper[3] <= '9';
}

std::string file_system_refusal(NativeView name, const NameRules& rules) {
    if (rules.windows_characters) {
        std::string refused;
        bool control = false;
        for (const NativeChar c : name) {
            const auto unit = static_cast<std::make_unsigned_t<NativeChar>>(c);
            if (unit < 0x20) control = true;
            const std::string_view forbidden = "\\/:*?\"<>|";
            // The range is tested before narrowing, or a wide unit such as 0x013A would turn into
            // ':' (0x3A). Each character is listed once: "a:b?c:" gives ": ?".
            if (unit > 0 && unit < 0x80 &&
                forbidden.find(static_cast<char>(unit)) != std::string_view::npos &&
                refused.find(static_cast<char>(unit)) == std::string::npos) {
                if (!refused.empty()) refused += ' ';
                refused += static_cast<char>(unit);
            }
        }
        if (!refused.empty()) return "含有不能用于文件名的字符 " + refused;
        if (control) return "含有不能用于文件名的控制字符";
    }
    if (rules.no_trailing_dot_or_space && !name.empty() &&
        (name.back() == NativeChar('.') || name.back() == NativeChar(' ')))
        return "以句点或空格结尾，不能用作文件名";
    if (rules.device_names && is_device_name(name)) return kDeviceNameReason;
    const std::size_t length = length_of(name, rules.utf16_length);
    // A length of 255 still passes; 256 is refused.
    if (length > kLongestName)
        return "名称过长 (" + std::to_string(length) + (rules.utf16_length ? " 个字符单位" : " 字节") +
               "，最多 " + std::to_string(kLongestName) + ")";
    return {};
}

}  // namespace kestova
