#include <windows.h>

#include "names/file_identity.hpp"

namespace kestova {

std::optional<FileIdentity> identity_of(const NativeString& path, bool follow_links) {
    if (path.empty() || holds_nul(path)) return std::nullopt;
    // Backup semantics open folders too; nothing is read or written.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (!follow_links) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    // An access of 0 asks only for what the system knows about the entry, and full sharing lets
    // others read, write or delete it meanwhile.
    const HANDLE h =
        ::CreateFileW(system_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(h, &info) != 0;
    ::CloseHandle(h);
    if (!known) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

std::optional<FileStamp> stamp_of(const NativeString& path) {
    if (path.empty() || holds_nul(path)) return std::nullopt;
    // The entry's own attributes: a link (reparse point) is not followed.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(system_path(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    // Two 32-bit halves make the size: high 1 and low 5 give 4294967301.
    const std::uint64_t size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    const auto nanoseconds = [](const FILETIME& t) {
        return static_cast<std::int64_t>((std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime) * 100;
    };
    return FileStamp{size, nanoseconds(data.ftLastWriteTime), nanoseconds(data.ftCreationTime)};
}

std::optional<std::string> volume_serial_of(const NativeString& folder) {
    // The volume's serial is part of every identity there.
    const auto identity = identity_of(folder);
    if (!identity) return std::nullopt;
    // The number goes in as decimal text. identity_of follows links by default, so a linked folder
    // gives the serial of the volume it leads to.
    return "volume:" + std::to_string(identity->volume);
}

std::optional<std::string> serial_by_uuid_link(const NativeString&, std::uint64_t, const std::string&) {
    return std::nullopt;
}

bool numbers_names_afresh(const NativeString&) { return false; }

std::int64_t birth_time_resolution(const NativeString& folder) {
    constexpr std::int64_t kFatTimes = 2'000'000'000;
    if (folder.empty() || holds_nul(folder)) return kFatTimes;
    wchar_t root[MAX_PATH + 1] = {}, type[MAX_PATH + 1] = {};
    if (!::GetVolumePathNameW(system_path(folder).c_str(), root, MAX_PATH) ||
        !::GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, type, MAX_PATH))
        return kFatTimes;
    const std::wstring name = type;
    if (name == L"NTFS" || name == L"ReFS") return 100;
    return name == L"exFAT" ? 10'000'000 : kFatTimes;
}

}  // namespace kestova
