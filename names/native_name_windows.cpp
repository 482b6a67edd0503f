// Windows: names are UTF-16, in which a surrogate may stand unpaired.
#include <windows.h>

#include <optional>
#include <utility>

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

namespace {

bool separator(NativeChar c) { return c == L'\\' || c == L'/'; }

// The root of an absolute path in the long form ("\\?\C:\", "\\?\UNC\server\share\"), and
// where the rest of the path begins; nothing for a path that is not absolute.
std::optional<std::pair<NativeString, std::size_t>> long_root(NativeView path) {
    if (path.size() >= 2 && separator(path[0]) && separator(path[1])) {
        // \\server\share: both kept as the root, which ".." never climbs above.
        std::size_t end = 2;
        for (int part = 0; part < 2; ++part) {
            while (end < path.size() && !separator(path[end])) ++end;
            if (part == 0 && end < path.size()) ++end;
        }
        NativeString root = L"\\\\?\\UNC\\" + NativeString(path.substr(2, end - 2));
        for (NativeChar& c : root)
            if (c == L'/') c = L'\\';
        return std::pair{root + L"\\", end};
    }
    const bool drive = path.size() >= 3 && path[1] == L':' && separator(path[2]) &&
                       ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
    if (drive) return std::pair{L"\\\\?\\" + NativeString(path.substr(0, 2)) + L"\\", std::size_t{3}};
    return std::nullopt;
}

}  // namespace

NativeString system_path(NativeView path) {
    if (path.empty() || holds_nul(path) || path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\"))
        return NativeString(path);
    // The system's own full form would cut a trailing dot or space from every
    // name on the way ("C:\\2024.\\a" is "C:\\2024\\a" to it): an absolute path is
    // put in the long form here, "." and ".." taken out by hand, and every name
    // kept as spelt. A relative one is first put after the working folder.
    auto root = long_root(path);
    if (!root) {
        const bool rooted = separator(path[0]);
        const bool drive_relative = path.size() >= 2 && path[1] == L':';
        const NativeString base = full_path(
            rooted || drive_relative ? NativeString(path.substr(0, rooted ? 1 : 2)) : NativeString(L"."));
        if (base.empty() || !long_root(base)) return NativeString(path);
        const NativeView rest = path.substr(rooted ? 1 : drive_relative ? 2 : 0);
        return system_path(base + (base.back() == L'\\' ? L"" : L"\\") + NativeString(rest));
    }
    NativeString out = root->first;
    const std::size_t floor = out.size();
    for (std::size_t at = root->second; at <= path.size();) {
        std::size_t end = at;
        while (end < path.size() && !separator(path[end])) ++end;
        const NativeView name = path.substr(at, end - at);
        if (name == L"..") {
            if (out.size() > floor) out.resize(out.find_last_of(L'\\', out.size() - 2) + 1);
        } else if (!name.empty() && name != L".") {
            out.append(name);
            out += L'\\';
        }
        at = end + 1;
    }
    // A folder keeps the separator it was given; a file never has one after it.
    if (out.size() > floor && !separator(path.back())) out.pop_back();
    return out;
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
