// Windows: one pass of FindFirstFileExW on the folder's long form, whose
// entries carry their attributes, so a name costs no second call.
#include <windows.h>

#include "renaming/folder_scan.hpp"

namespace kestova {

namespace {

constexpr DWORD kHiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Links (reparse points) are followed: true when what they name can be opened.
bool target_exists(const NativeChar* path) {
    // Access 0 asks for neither reading nor writing, so a target that may not be read can still
    // count. The backup flag is needed to open a folder, and without FILE_FLAG_OPEN_REPARSE_POINT
    // the open goes through the link to its target.
    const HANDLE h = ::CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
}

}  // namespace

bool may_answer_slowly(const NativeString&) { return true; }

bool entry_exists(const NativeString& path) {
    if (path.empty() || holds_nul(path)) return false;
    NativeString scratch;
    const NativeChar* at = system_path_of(path.c_str(), scratch);
    const DWORD attributes = ::GetFileAttributesW(at);
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    // The attributes describe the link, not its target, so only a reparse point costs the second
    // call.
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 || target_exists(at);
}

std::optional<NameList> list_regular_files(const NativeString& folder, std::error_code& error,
                                           Progress* progress, std::vector<bool>* listed,
                                           std::vector<bool>* hidden) {
    if (holds_nul(folder) || folder.empty()) {
        error.assign(ERROR_INVALID_NAME, std::system_category());
        return std::nullopt;
    }
    NativeString pattern = system_path(folder);
    if (pattern.back() != L'\\') pattern += L'\\';
    const std::size_t folder_length = pattern.size();
    pattern += L'*';
    WIN32_FIND_DATAW entry{};
    const HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) return NameList{};  // not even "." there
        error.assign(static_cast<int>(code), std::system_category());
        return std::nullopt;
    }
    // A regular file, or a link to one; not what Explorer keeps out of sight
    // for the system (desktop.ini, Thumbs.db: hidden and system at once).
    NativeString full;
    const auto is_planned = [&](const WIN32_FIND_DATAW& found) {
        const DWORD attributes = found.dwFileAttributes;
        if ((attributes & kHiddenSystem) == kHiddenSystem || (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
        full.assign(pattern, 0, folder_length).append(found.cFileName);
        return target_exists(full.c_str());
    };
    NameList names;
    if (listed) listed->clear();
    if (hidden) hidden->clear();
    ProgressTicker ticker(progress, 0);
    DWORD code = ERROR_SUCCESS;
    do {
        if (ticker.stop_before(names.size())) {
            code = ERROR_CANCELLED;
            break;
        }
        if (is_planned(entry)) {
            names.push_back(entry.cFileName);
            // A reparse point's target was looked at just now; the check looks again.
            if (listed) listed->push_back((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0);
            if (hidden) hidden->push_back((entry.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0);
        }
        if (!::FindNextFileW(find, &entry)) code = ::GetLastError();
    } while (code == ERROR_SUCCESS);
    ::FindClose(find);
    if (code == ERROR_CANCELLED) {
        error = std::make_error_code(std::errc::operation_canceled);
        return std::nullopt;
    }
    if (code != ERROR_NO_MORE_FILES) {
        error.assign(static_cast<int>(code), std::system_category());
        return std::nullopt;
    }
    ticker.finish(names.size());
    return names;
}

bool list_entries(const NativeString& folder, const ListedEntry& each, std::error_code& error) {
    if (holds_nul(folder) || folder.empty()) {
        error.assign(ERROR_INVALID_NAME, std::system_category());
        return false;
    }
    NativeString pattern = system_path(folder);
    if (pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW entry{};
    const HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        error.assign(static_cast<int>(::GetLastError()), std::system_category());
        return false;
    }
    DWORD code = ERROR_SUCCESS;
    do {
        const NativeView name = entry.cFileName;
        const DWORD attributes = entry.dwFileAttributes;
        const ListedKind kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? ListedKind::link
                                : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? ListedKind::other
                                                                            : ListedKind::file;
        if (name != L"." && name != L".." && !each(name, kind)) {
            code = ERROR_CANCELLED;
            break;
        }
        if (!::FindNextFileW(find, &entry)) code = ::GetLastError();
    } while (code == ERROR_SUCCESS);
    ::FindClose(find);
    if (code == ERROR_CANCELLED) {
        error = std::make_error_code(std::errc::operation_canceled);
        return false;
    }
    if (code != ERROR_NO_MORE_FILES) {
        error.assign(static_cast<int>(code), std::system_category());
        return false;
    }
    return true;
}

bool folder_is_read_only(const NativeString& folder) {
    if (holds_nul(folder) || folder.empty()) return false;
    // The volume's own word: a write-protected card or a read-only share. Rights
    // are left to the renames, whose refusal the box reports.
    wchar_t volume[MAX_PATH + 1];
    DWORD flags = 0;
    if (!::GetVolumePathNameW(system_path(folder).c_str(), volume, MAX_PATH + 1) ||
        !::GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0))
        return false;
    return (flags & FILE_READ_ONLY_VOLUME) != 0;
}

}  // namespace kestova
