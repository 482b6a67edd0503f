#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestova {

// One UTF-8 decoder for every text the program reads: names, typed text and
// stored text. Only the shortest form of a code point up to U+10FFFF is valid;
// the surrogate code points U+D800 to U+DFFF only where stored text allows them.
struct Utf8Sequence {
    char32_t code_point;
    std::size_t length;  // 0 when no valid sequence starts here
};

Utf8Sequence decode_utf8_at(std::string_view s, std::size_t i, bool allow_surrogates = false);

void append_utf8(std::string& out, char32_t code_point);

// Length of the leading run of ASCII, which most paths are whole.
std::size_t ascii_prefix(std::string_view s);

bool is_strict_utf8(std::string_view s);

// For display: every invalid sequence becomes U+FFFD, and a NUL, which no name
// can hold, becomes U+2400 so that it is seen.
std::string repair_utf8(std::string_view bytes);

}  // namespace kestova
