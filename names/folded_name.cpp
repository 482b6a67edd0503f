#include "names/native_name.hpp"

namespace kestova {

NativeString folded_name(NativeView name) {
    NativeString out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const NativeChar c = name[i];
#ifdef _WIN32
        if (c == L'\x212A' || c == L'\x017F') {
            out.push_back(c == L'\x212A' ? L'k' : L's');
            continue;
        }
#else
        // U+212A and U+017F in UTF-8.
        if (name.substr(i, 3) == "\xE2\x84\xAA" || name.substr(i, 2) == "\xC5\xBF") {
            out.push_back(name[i] == '\xE2' ? 'k' : 's');
            i += name[i] == '\xE2' ? 2 : 1;
            continue;
        }
#endif
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<NativeChar>(c - 'A' + 'a') : c);
    }
    return out;
}

}  // namespace kestova
