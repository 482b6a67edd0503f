// Windows: names are UTF-16, in which a surrogate may stand unpaired.
#include <windows.h>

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

bool holds_drive_or_stream(NativeView name) { return name.find(L':') != NativeView::npos; }

namespace {

// The system's full form of a path: the working folder or drive put in front,
// "." and ".." taken out, "/" made "\\"; empty when it cannot be had.
NativeString full_path(const NativeString& path) {
    DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    for (int tries = 0; size > 0 && tries < 3; ++tries) {
        NativeString full(size, L'\0');
        const DWORD got = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
        if (got == 0) break;
        if (got < size) {
            full.resize(got);
            return full;
        }
        size = got;  // the working folder changed between the calls
    }
    return {};
}

}  // namespace

NativeString system_path(NativeView path) {
    if (path.empty() || holds_nul(path) || path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\"))
        return NativeString(path);
    // The folder part goes through the system's full form; the last name is
    // kept as spelt, which that form would cut a trailing dot or space from.
    const std::size_t cut = last_separator(path);
    const NativeView last = cut == NativeView::npos ? path : path.substr(cut + 1);
    const bool keep_last = !last.empty() && last != L"." && last != L".." && !holds_drive_or_stream(last);
    NativeString full;
    if (!keep_last) {
        full = full_path(NativeString(path));
    } else {
        full =
            full_path(cut == NativeView::npos ? NativeString(L".") : NativeString(path.substr(0, cut + 1)));
        if (!full.empty()) {
            if (full.back() != L'\\') full += L'\\';
            full += last;
        }
    }
    if (full.empty()) return NativeString(path);
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

const NativeChar* system_path_of(const NativeChar* path, NativeString& scratch) {
    if (NativeView(path).starts_with(L"\\\\?\\")) return path;
    scratch = system_path(path);
    return scratch.c_str();
}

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
