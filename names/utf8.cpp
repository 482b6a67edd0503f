/*
 * Encodes code points as UTF-8 and makes byte strings fit for display, with the header's decoder
 * telling valid sequences from stray bytes.
 */
#include "names/utf8.hpp"

namespace kestova {

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+20AC becomes E2 82 AC. Surrogates take this branch unchecked, which the escapes of
        // stored text depend on.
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

std::string repair_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Sequence d = decode_utf8_at(bytes, i);
        // Only one byte is passed, so a cut-off sequence gives a mark for each of its bytes: E4 B8
        // before "a" becomes two U+FFFD and then "a".
        if (d.length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else if (d.code_point == 0) {
            out += "\xE2\x90\x80";
            ++i;
        } else {
            out.append(bytes.substr(i, d.length));
            i += d.length;
        }
    }
    return out;
}

}  // namespace kestova
