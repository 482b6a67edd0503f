#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestova {

// UTF-16 as Windows names hold it, where a surrogate may stand unpaired.

// The code point at s[i], a pair joined into one; an unpaired surrogate is
// returned as it stands. Moves i past it.
inline char32_t next_utf16(std::wstring_view s, std::size_t& i) {
    char32_t cp = s[i++];
    if (cp >= 0xD800 && cp <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF)
        cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i++] - 0xDC00);
    return cp;
}

inline void append_utf16(std::wstring& out, char32_t cp) {
    if (cp >= 0x10000) {
        out += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
        out += static_cast<wchar_t>(cp);
    }
}

}  // namespace kestova
