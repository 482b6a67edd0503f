/*
 * Builds byte strings in the format of a Python pickle, protocol 4, from which tests join whole
 * undo records, valid or broken: header, then content, framed or not.
 */
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// Small pieces to build undo record streams by hand.
namespace kestova::test::undo_bytes {

inline std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

inline std::string little_endian(std::uint64_t value, int size) {
    std::string out;
    for (int i = 0; i < size; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// The length is one byte, so the text must not pass 255 bytes: 256 would be written as 0.
inline std::string short_text(std::string_view s) {
    return bytes({0x8C, static_cast<int>(s.size())}) + std::string(s) + bytes({0x94});
}

inline std::string long_text(std::string_view s) {
    return "\x58" + little_endian(s.size(), 4) + std::string(s) + bytes({0x94});
}

inline std::string frame(std::string_view content) {
    return "\x95" + little_endian(content.size(), 8) + std::string(content);
}

// The append is left to the caller, who adds 0x61 for one pair or encloses several between 0x28
// and 0x65.
inline std::string pair(std::string_view old_path, std::string_view new_path) {
    return short_text(old_path) + short_text(new_path) + bytes({0x86, 0x94});
}

inline const std::string header = bytes({0x80, 0x04});
inline const std::string record_start =
    bytes({0x7D, 0x94, 0x28}) + short_text("operations") + bytes({0x5D, 0x94});
inline const std::string record_end = bytes({0x75, 0x2E});

}  // namespace kestova::test::undo_bytes
