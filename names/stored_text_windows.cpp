// Windows: names are UTF-16; an unpaired surrogate is stored in its three-byte form.
#include "names/stored_text.hpp"
#include "names/utf8.hpp"

namespace kestova {

namespace {

// UTF-16 names: an unpaired surrogate is written in its three-byte form.
std::string stored_from_native(std::wstring_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char32_t cp = name[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
            name[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (name[i + 1] - 0xDC00);
            ++i;
        }
        append_utf8(out, cp);
    }
    return out;
}

bool native_from_stored(std::string_view stored, NativeString& out) {
    out.clear();
    for (std::size_t i = 0; i < stored.size();) {
        const Utf8Sequence d = decode_utf8_at(stored, i, true);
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

}  // namespace kestova
