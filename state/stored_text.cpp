/*
 * Converts file names to UTF-8 text that can carry any name without loss, and back. Byte names
 * keep valid UTF-8 and have each other byte turned into a surrogate code point; wide names have
 * surrogate pairs joined and lone surrogates kept. Both ways back go through decode_at with
 * surrogates allowed, while raw bytes are checked with them forbidden. The view functions may
 * return a view of the input or of the caller's scratch string, so both must outlive the result
 * and stay unchanged.
 */
#include "state/stored_text.hpp"

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kestova {

namespace {

struct Decoded {
    char32_t code_point;
    std::size_t length;  // 0: no valid sequence starts here
};

// One UTF-8 sequence; surrogates count as valid only when allowed.
Decoded decode_at(std::string_view s, std::size_t i, bool allow_surrogates) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) return {lead, 1};
    std::size_t len;
    char32_t cp;
    // These bound the second byte only. The narrower ranges below refuse overlong forms (E0 80, F0
    // 80), surrogates (ED A0) and values above U+10FFFF (F4 90). Leads C0 and C1 match no branch,
    // since they could only begin overlong forms.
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
    // Callers keep i below s.size(), so the subtraction cannot wrap; a sequence cut off by the end
    // is invalid.
    if (s.size() - i < len) return {0, 0};
    if (byte(i + 1) < lo || byte(i + 1) > hi) return {0, 0};
    // For C3 A9 the lead leaves 3, and 3 << 6 | 0x29 gives 0xE9.
    cp = (cp << 6) | (byte(i + 1) & 0x3F);
    for (std::size_t k = 2; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return {0, 0};
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    return {cp, len};
}

// Surrogates are not refused but take the three-byte branch, which the escapes rely on: U+DCFF
// becomes ED B3 BF.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Length of the leading run of ASCII, which most paths are whole; sixteen or
// eight bytes at a time.
std::size_t ascii_prefix(std::string_view s) {
    std::size_t i = 0;
#ifdef __SSE2__
    for (; i + 16 <= s.size(); i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        // The mask holds the top bit of each of the 16 bytes, so nonzero means a non-ASCII byte is
        // among them; the loops below find where.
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

}  // namespace

std::string escape_bytes(std::string_view bytes) {
    std::size_t i = ascii_prefix(bytes);
    if (i == bytes.size()) return std::string(bytes);
    std::string out(bytes.substr(0, i));
    while (i < bytes.size()) {
        // Surrogates are forbidden here, so a name that already holds the bytes ED B3 BF has each
        // of them escaped and is not mistaken for an escaped FF on the way back.
        const Decoded d = decode_at(bytes, i, false);
        if (d.length == 0) {
            // Only bytes from 0x80 up can fail to decode, so the result lies in U+DC80 to U+DCFF,
            // the range unescape_bytes reverses. One byte is consumed, and decoding starts afresh
            // at the next.
            append_utf8(out, 0xDC00 + static_cast<std::uint8_t>(bytes[i]));
            ++i;
        } else {
            out.append(bytes.substr(i, d.length));
            i += d.length;
        }
    }
    return out;
}

// On false, out holds whatever was converted before the invalid sequence, so callers must not use
// it.
bool unescape_bytes(std::string_view stored, std::string& out) {
    std::size_t i = ascii_prefix(stored);
    if (i == stored.size()) {
        out.assign(stored);
        return true;
    }
    out.clear();
    out.reserve(stored.size());
    out.append(stored.substr(0, i));
    while (i < stored.size()) {
        if (static_cast<std::uint8_t>(stored[i]) < 0x80) {
            const std::size_t run = ascii_prefix(stored.substr(i));
            out.append(stored.substr(i, run));
            i += run;
            continue;
        }
        const Decoded d = decode_at(stored, i, true);
        if (d.length == 0) return false;
        if (d.code_point >= 0xDC80 && d.code_point <= 0xDCFF) {
            out += static_cast<char>(d.code_point - 0xDC00);
        } else {
            out.append(stored.substr(i, d.length));  // other surrogates keep their bytes
        }
        i += d.length;
    }
    return true;
}

namespace {

bool is_strict_utf8(std::string_view bytes) {
    for (std::size_t i = ascii_prefix(bytes); i < bytes.size();) {
        const Decoded d = decode_at(bytes, i, false);
        if (d.length == 0) return false;
        i += d.length;
    }
    return true;
}

}  // namespace

#ifdef _WIN32
namespace {

// UTF-16 names: an unpaired surrogate is written in its three-byte form.
std::string stored_from_native(std::wstring_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char32_t cp = name[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
            name[i + 1] <= 0xDFFF) {
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The second unit
            // is skipped, as it is used up.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (name[i + 1] - 0xDC00);
            ++i;
        }
        append_utf8(out, cp);
    }
    return out;
}

// Code points below 0x10000, surrogates included, become one unit each, so lone surrogates return
// unchanged; U+DC80 to U+DCFF have no byte meaning here.
bool native_from_stored(std::string_view stored, NativeString& out) {
    out.clear();
    for (std::size_t i = 0; i < stored.size();) {
        const Decoded d = decode_at(stored, i, true);
        if (d.length == 0) return false;
        if (d.code_point >= 0x10000) {
            out += static_cast<wchar_t>(0xD800 + ((d.code_point - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((d.code_point - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(d.code_point);
        }
        i += d.length;
    }
    return true;
}

}  // namespace

std::string_view stored_view(std::wstring_view name, std::string& scratch) {
    scratch = stored_from_native(name);
    return scratch;
}

bool native_view(std::string_view stored, NativeString& scratch, std::wstring_view& name) {
    if (!native_from_stored(stored, scratch)) return false;
    name = scratch;
    return true;
}
#else
std::string_view stored_view(std::string_view name, std::string& scratch) {
    // Valid names are returned without a copy, and scratch is then left untouched.
    if (is_strict_utf8(name)) return name;
    scratch = escape_bytes(name);
    return scratch;
}

bool native_view(std::string_view stored, NativeString& scratch, std::string_view& name) {
    // Pure ASCII cannot hold an escape, so the stored text is the name itself. Anything else is
    // rebuilt in scratch.
    if (ascii_prefix(stored) == stored.size()) {
        name = stored;
        return true;
    }
    if (!unescape_bytes(stored, scratch)) return false;
    name = scratch;
    return true;
}
#endif

}  // namespace kestova
