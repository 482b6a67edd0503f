#include "desktop/start_request.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace kestova {

namespace {

namespace fs = std::filesystem;

int hex_digit(NativeChar c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string shown(const NativeString& path) { return display_text(path); }

enum class Found { nothing, folder, file, other };

// What the path names, links followed.
Found found_at(const fs::path& path) {
#ifdef _WIN32
    // Asked in the long form, which keeps a trailing dot or space (and takes a drive's root).
    const DWORD attributes = ::GetFileAttributesW(system_path(path.native()).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Found::nothing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Found::folder;
    return attributes & FILE_ATTRIBUTE_DEVICE ? Found::other : Found::file;
#else
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return Found::nothing;
    if (fs::is_directory(status)) return Found::folder;
    return fs::is_regular_file(status) ? Found::file : Found::other;
#endif
}

}  // namespace

std::optional<NativeString> path_of_argument(const NativeString& argument) {
    const NativeString scheme = native_from_utf8("file://");
    if (argument.size() < scheme.size() ||
        !std::equal(scheme.begin(), scheme.end(), argument.begin(), [](NativeChar lower, NativeChar c) {
            return c == lower || (lower >= 'a' && lower <= 'z' && c == lower - ('a' - 'A'));
        }))
        return argument;
    NativeString rest = argument.substr(scheme.size());
    // file:///path, or file://localhost/path; another host's is not this machine's.
    const auto slash = rest.find(NativeChar('/'));
    if (slash == NativeString::npos) return std::nullopt;
    const NativeString host = rest.substr(0, slash);
    if (!host.empty() && host != native_from_utf8("localhost")) return std::nullopt;
    rest = rest.substr(slash);
    // The bytes the percent signs stand for, as UTF-8 on Windows.
    std::string bytes;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%') {
            const int high = i + 2 < rest.size() ? hex_digit(rest[i + 1]) : -1;
            const int low = i + 2 < rest.size() ? hex_digit(rest[i + 2]) : -1;
            if (high < 0 || low < 0) return std::nullopt;
            bytes.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else if (static_cast<unsigned>(rest[i]) < 0x80) {
            bytes.push_back(static_cast<char>(rest[i]));
        } else {
            return std::nullopt;  // a URI holds ASCII alone
        }
    }
#ifdef _WIN32
    // "/C:/Users/..." is "C:\Users\...".
    if (bytes.size() >= 3 && bytes[0] == '/' && bytes[2] == ':') bytes.erase(0, 1);
    std::replace(bytes.begin(), bytes.end(), '/', '\\');
    return native_from_utf8(bytes);
#else
    return NativeString(bytes);
#endif
}

StartRequest read_start_request(const std::vector<NativeString>& arguments) {
    StartRequest request;
    if (arguments.empty()) return request;
    const auto refuse = [&request](std::string why) {
        request.kind = StartRequest::Kind::refused;
        request.refusal = std::move(why);
        request.folder.clear();
        request.files.clear();
        return request;
    };
    std::vector<fs::path> folders, files;
    for (const NativeString& argument : arguments) {
        const auto path = path_of_argument(argument);
        if (!path || path->empty() || holds_nul(*path))
            return refuse("启动参数不是这台电脑上的路径: " + shown(argument));
        std::error_code ec;
        // Joined, not resolved: Windows' own resolving drops a name's trailing dot or space.
        const fs::path given(*path);
        const fs::path absolute =
            (given.is_absolute() ? given : fs::current_path(ec) / given).lexically_normal();
        if (ec) return refuse("启动参数不是这台电脑上的路径: " + shown(argument));
        const Found found = found_at(absolute);
        if (found == Found::nothing) return refuse("找不到启动参数中的路径: " + shown(*path));
        if (found == Found::folder)
            folders.push_back(absolute);
        else if (found == Found::file)
            files.push_back(absolute);
        else
            return refuse("启动参数中的 " + shown(*path) + " 不是文件夹，也不是普通文件");
    }
    if (!folders.empty() && !files.empty()) return refuse("启动参数不能同时包含文件夹和文件");
    if (folders.size() > 1) return refuse("启动参数中只能有一个文件夹");
    if (!folders.empty()) {
        fs::path folder = folders.front();
        // "/photos/" and "/photos" are one folder; the field shows it without the separator.
        if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
        request.kind = StartRequest::Kind::folder;
        request.folder = folder.native();
        return request;
    }
    const fs::path folder = files.front().parent_path();
    for (const fs::path& file : files) {
        if (file.parent_path() != folder) return refuse("启动参数中的文件不在同一个文件夹中");
        const NativeString name = file.filename().native();
        if (std::find(request.files.begin(), request.files.end(), name) == request.files.end())
            request.files.push_back(name);
    }
    request.kind = StartRequest::Kind::files;
    request.folder = folder.native();
    return request;
}

}  // namespace kestova
