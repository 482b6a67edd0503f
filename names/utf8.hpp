#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kestova {

// One UTF-8 decoder for every text the program reads: names, typed text and
// stored text. Only the shortest form of a code point up to U+10FFFF is valid;
// the surrogate code points U+D800 to U+DFFF only where stored text allows them.
struct Utf8Sequence {
    char32_t code_point;
    std::size_t length;  // 0 when no valid sequence starts here
};

// Inline, as the codec and the scan call these for every path.
inline Utf8Sequence decode_utf8_at(std::string_view s, std::size_t i, bool allow_surrogates = false) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) return {lead, 1};
    std::size_t len;
    char32_t cp;
    // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED && !allow_surrogates) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        cp = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return {0, 0};
    }
    if (s.size() - i < len) return {0, 0};
    if (byte(i + 1) < lo || byte(i + 1) > hi) return {0, 0};
    cp = (cp << 6) | (byte(i + 1) & 0x3F);
    for (std::size_t k = 2; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return {0, 0};
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    return {cp, len};
}

void append_utf8(std::string& out, char32_t code_point);

// Length of the leading run of ASCII, which most paths are whole; sixteen or
// eight bytes at a time.
inline std::size_t ascii_prefix(std::string_view s) {
    std::size_t i = 0;
#ifdef __SSE2__
    for (; i + 16 <= s.size(); i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        if (_mm_movemask_epi8(chunk) != 0) break;
    }
#endif
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        if (word & 0x8080808080808080ULL) break;
    }
    while (i < s.size() && static_cast<std::uint8_t>(s[i]) < 0x80) ++i;
    return i;
}

inline bool is_strict_utf8(std::string_view s) {
    for (std::size_t i = ascii_prefix(s); i < s.size();) {
        const Utf8Sequence d = decode_utf8_at(s, i);
        if (d.length == 0) return false;
        i += d.length;
    }
    return true;
}

// For display: every invalid sequence becomes U+FFFD, and a NUL, which no name
// can hold, becomes U+2400 so that it is seen.
std::string repair_utf8(std::string_view bytes);

}  // namespace kestova
