/*
 * Turns a name's bytes into stored text and back without losing bytes that are not valid UTF-8.
 * Both directions copy a leading ASCII run as it is and decode the rest one sequence at a time.
 */
#include "names/stored_text.hpp"

#include <cstdint>

#include "names/utf8.hpp"

namespace kestova {

std::string escape_bytes(std::string_view bytes) {
    std::size_t i = ascii_prefix(bytes);
    if (i == bytes.size()) return std::string(bytes);
    std::string out(bytes.substr(0, i));
    while (i < bytes.size()) {
        const Utf8Sequence d = decode_utf8_at(bytes, i);
        // Byte 0xFF becomes U+DCFF, written ED B3 BF. A name that already holds those three bytes
        // fails the strict decoding and has each byte escaped, so the two cannot be confused. Only
        // one byte is passed, as a valid sequence may start at the next.
        if (d.length == 0) {
            append_utf8(out, 0xDC00 + static_cast<std::uint8_t>(bytes[i]));
            ++i;
        } else {
            out.append(bytes.substr(i, d.length));
            i += d.length;
        }
    }
    return out;
}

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
        // Surrogates must be allowed here, since the escapes are themselves surrogate forms.
        const Utf8Sequence d = decode_utf8_at(stored, i, true);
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

}  // namespace kestova
