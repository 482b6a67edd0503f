/*
 * Moves names between the file system's form and UTF-8 text. Display text goes through
 * repair_utf8, which walks the bytes sequence by sequence and swaps what cannot be shown, so its
 * result is not fit for finding the file again.
 */
#include "renaming/native_name.hpp"

#include <cstdint>

namespace kestova {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 if none starts there.
std::size_t valid_sequence_length(std::string_view s, std::size_t i) {
    // Unsigned, since a plain char may be negative and would fail the range tests.
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t len = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    // C0 and C1 could only begin overlong forms, so they count as invalid.
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;  // surrogates are no characters in a name
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // Must come before the reads below, which would run past the end of a cut-off sequence.
    if (i + len > s.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < len; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return len;
}

}  // namespace

std::string repair_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t len = valid_sequence_length(bytes, i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            // One byte only, so a valid character right after a bad byte survives. A cut-off E4 BD
            // gives two marks, one for each byte.
            ++i;
        } else if (bytes[i] == '\0') {
            out += "\xE2\x90\x80";
            ++i;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

#ifdef _WIN32
NativeString native_from_utf8(std::string_view utf8) {
    // char8_t makes path read the text as UTF-8; plain char would be read in the system's code
    // page.
    const std::u8string u8(utf8.begin(), utf8.end());
    return std::filesystem::path(u8).native();
}

std::string display_text(const NativeString& name) {
    const std::u8string u8 = std::filesystem::path(name).u8string();
    return repair_utf8(std::string(u8.begin(), u8.end()));
}
#else
NativeString native_from_utf8(std::string_view utf8) { return NativeString(utf8); }

std::string display_text(const NativeString& name) { return repair_utf8(name); }
#endif

}  // namespace kestova
