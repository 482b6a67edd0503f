#include "renaming/whitespace.hpp"

#include <cstdint>

#include "names/utf8.hpp"

namespace kestova {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

namespace {

bool is_continuation(char ch) { return (static_cast<std::uint8_t>(ch) & 0xC0) == 0x80; }

// True when a valid sequence of white space ends right before `end`; an
// invalid one, an overlong form included, is never white space.
bool white_space_before(std::string_view s, std::size_t begin, std::size_t end, std::size_t& start) {
    start = end - 1;
    while (start > begin && end - start < 4 && is_continuation(s[start])) --start;
    const Utf8Sequence d = decode_utf8_at(s, start);
    return d.length == end - start && is_white_space(d.code_point);
}

}  // namespace

std::string strip_white_space(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const Utf8Sequence d = decode_utf8_at(s, begin);
        if (d.length == 0 || !is_white_space(d.code_point)) break;
        begin += d.length;
    }
    std::size_t end = s.size();
    std::size_t start = end;
    while (end > begin && white_space_before(s, begin, end, start)) end = start;
    return std::string(s.substr(begin, end - begin));
}

}  // namespace kestova
