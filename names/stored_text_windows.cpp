// Windows: names are UTF-16; an unpaired surrogate is stored in its three-byte form.
#include "names/stored_text.hpp"
#include "names/utf16.hpp"
#include "names/utf8.hpp"

namespace kestova {

namespace {

// An unpaired surrogate is written in its three-byte form.
std::string stored_from_native(std::wstring_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) append_utf8(out, next_utf16(name, i));
    return out;
}

bool native_from_stored(std::string_view stored, NativeString& out) {
    out.clear();
    for (std::size_t i = 0; i < stored.size();) {
        const Utf8Sequence d = decode_utf8_at(stored, i, true);
        if (d.length == 0) return false;
        append_utf16(out, d.code_point);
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
