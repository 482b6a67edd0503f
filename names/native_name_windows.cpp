// Windows: names are UTF-16, in which a surrogate may stand unpaired.
#include "names/native_name.hpp"
#include "names/utf8.hpp"

namespace kestova {

NativeString native_from_utf8(std::string_view utf8) {
    NativeString out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Sequence d = decode_utf8_at(utf8, i);
        const char32_t cp = d.length == 0 ? 0xFFFD : d.code_point;
        i += d.length == 0 ? 1 : d.length;
        if (cp >= 0x10000) {
            out += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(cp);
        }
    }
    return out;
}

std::string display_text(NativeView name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        char32_t cp = name[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
            name[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (name[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        } else if (cp == 0) {
            cp = 0x2400;
        }
        append_utf8(out, cp);
    }
    return out;
}

}  // namespace kestova
