#include "renaming/whitespace.hpp"

#include <cstdint>

namespace kestova {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

namespace {

bool is_continuation(char ch) { return (static_cast<std::uint8_t>(ch) & 0xC0) == 0x80; }

// Decodes the sequence [begin, end) of at most four bytes; invalid input gives a
// value that is no white space, so it is never stripped.
char32_t decode(std::string_view s) {
    const auto b0 = static_cast<std::uint8_t>(s[0]);
    if (b0 < 0x80) return b0;
    char32_t c = 0;
    std::size_t len = 0;
    if ((b0 & 0xE0) == 0xC0) {
        c = b0 & 0x1F;
        len = 2;
    } else if ((b0 & 0xF0) == 0xE0) {
        c = b0 & 0x0F;
        len = 3;
    } else if ((b0 & 0xF8) == 0xF0) {
        c = b0 & 0x07;
        len = 4;
    } else
        return 0xFFFD;
    if (s.size() != len) return 0xFFFD;
    for (std::size_t i = 1; i < len; ++i) c = (c << 6) | (static_cast<std::uint8_t>(s[i]) & 0x3F);
    return c;
}

std::size_t next_boundary(std::string_view s, std::size_t i) {
    ++i;
    while (i < s.size() && is_continuation(s[i])) ++i;
    return i;
}

std::size_t previous_boundary(std::string_view s, std::size_t i) {
    --i;
    while (i > 0 && is_continuation(s[i])) --i;
    return i;
}

}  // namespace

std::string strip_white_space(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const std::size_t next = next_boundary(s, begin);
        if (!is_white_space(decode(s.substr(begin, next - begin)))) break;
        begin = next;
    }
    std::size_t end = s.size();
    while (end > begin) {
        const std::size_t prev = previous_boundary(s, end);
        if (prev < begin || !is_white_space(decode(s.substr(prev, end - prev)))) break;
        end = prev;
    }
    return std::string(s.substr(begin, end - begin));
}

}  // namespace kestova
