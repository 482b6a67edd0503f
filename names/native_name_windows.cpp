// Windows: names are UTF-16, in which a surrogate may stand unpaired.
#include "names/native_name.hpp"
#include "names/utf16.hpp"
#include "names/utf8.hpp"

namespace kestova {

NativeString native_from_utf8(std::string_view utf8) {
    NativeString out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Sequence d = decode_utf8_at(utf8, i);
        append_utf16(out, d.length == 0 ? 0xFFFD : d.code_point);
        i += d.length == 0 ? 1 : d.length;
    }
    return out;
}

std::size_t last_separator(NativeView path) { return path.find_last_of(L"/\\"); }

bool holds_separator(NativeView name) { return name.find_first_of(L"/\\") != NativeView::npos; }

std::string display_text(NativeView name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const char32_t cp = next_utf16(name, i);
        append_utf8(out, cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : cp == 0 ? 0x2400 : cp);
    }
    return out;
}

}  // namespace kestova
