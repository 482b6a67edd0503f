#include <windows.h>

#include <filesystem>
#include <random>
#include <system_error>

#include "names/system_text.hpp"
#include "state/file_io.hpp"

namespace kestova {

namespace fs = std::filesystem;

namespace {

std::string system_text(DWORD code) {
    return kestova::system_text(std::error_code(static_cast<int>(code), std::system_category()));
}

// Owns one handle, with INVALID_HANDLE_VALUE as the empty state, because that is what CreateFileW
// returns on failure. Copying is deleted so that two owners cannot close the same handle.
class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    void release() { h_ = INVALID_HANDLE_VALUE; }
    // Empties h_ before closing, so the destructor does not close the handle a second time even
    // when CloseHandle fails. Callers use this instead of the destructor where they need the
    // result.
    bool close() {
        const HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return ::CloseHandle(h) != 0;
    }

private:
    HANDLE h_;
};

bool write_all(HANDLE h, std::string_view content) {
    while (!content.empty()) {
        // WriteFile takes a 32-bit count, so longer content goes out in pieces of at most 1 GiB:
        // 2.5 GiB takes at least three rounds.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(h, content.data(), chunk, &written, nullptr)) return false;
        content.remove_prefix(written);
    }
    return true;
}

// The name stays in the target's folder, so the later move is a rename within one volume. 48
// random bits give exactly 12 hex digits, plus the terminator that makes 13.
// remove_stale_temp_files hands such names to is_temp_file_of, so a new shape here must be matched
// there.
std::wstring temp_name(const std::wstring& target) {
    static std::mt19937_64 random{std::random_device{}()};
    wchar_t digits[13];
    ::swprintf(digits, 13, L"%012llx", static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    return target + L".tmp-" + digits;
}

}  // namespace

std::unique_ptr<DataFileStream> DataFileStream::open(const std::string& path, std::uint64_t max_bytes,
                                                     std::string& error) {
    const std::wstring wide = fs::u8path(path).wstring();
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = system_text(ERROR_DIRECTORY);
        return nullptr;
    }
    Handle h(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) {
        error = system_text(::GetLastError());
        return nullptr;
    }
    if (::GetFileType(h.get()) != FILE_TYPE_DISK) {
        error = "不是普通文件";
        return nullptr;
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(h.get(), &size)) {
        error = system_text(::GetLastError());
        return nullptr;
    }
    if (static_cast<std::uint64_t>(size.QuadPart) > max_bytes) {
        error = "文件有 " + std::to_string(size.QuadPart) + " 字节，超过上限 " + std::to_string(max_bytes) +
                " 字节";
        return nullptr;
    }
    const HANDLE handle = h.get();
    h.release();
    return std::unique_ptr<DataFileStream>(new DataFileStream(reinterpret_cast<std::intptr_t>(handle),
                                                              static_cast<std::uint64_t>(size.QuadPart)));
}

DataFileStream::~DataFileStream() { ::CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

// Returns the bytes read, 0 at the end of the file or -1 with the error set. One call reads at
// most 1 GiB and may return fewer than n bytes, so callers must loop.
std::int64_t DataFileStream::read_at(std::uint64_t offset, char* out, std::size_t n,
                                     std::string& error) const {
    OVERLAPPED at{};
    // The 64-bit offset is split into halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), out, chunk, &got, &at)) {
        const DWORD code = ::GetLastError();
        // With an explicit offset, a read that starts at or past the end fails with this code
        // instead of succeeding with zero bytes.
        if (code == ERROR_HANDLE_EOF) return 0;
        error = system_text(code);
        return -1;
    }
    return got;
}

Saved replace_file_with(const std::string& path, const std::function<bool(const PieceWriter&)>& produce,
                        Flush flush) {
    const auto failed = [] {
        return Saved{std::error_code(static_cast<int>(::GetLastError()), std::system_category())};
    };
    std::error_code ec;
    fs::path target = fs::u8path(path);
    // A link is followed to the file it names (a missing file is no error here).
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        target = fs::weakly_canonical(target, ec);
        if (ec) return {ec};
    }
    const fs::file_status status = fs::status(target, ec);
    if (fs::is_directory(status)) return {std::error_code(ERROR_DIRECTORY, std::system_category())};
    if (fs::exists(status) && !fs::is_regular_file(status))
        return {std::error_code(ERROR_INVALID_FUNCTION, std::system_category())};
    const std::wstring temp = temp_name(target.wstring());
    // CREATE_NEW refuses a name that is already taken, and the share mode of 0 keeps others from
    // opening the half-written file.
    Handle h(
        ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) return failed();
    const bool written = produce([&h](std::string_view piece) { return write_all(h.get(), piece); }) &&
                         (flush == Flush::skip || ::FlushFileBuffers(h.get()));
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (flush == Flush::to_disk ? MOVEFILE_WRITE_THROUGH : 0);
    // The close comes first and runs even after a failed write: the file is open without sharing,
    // so neither the move nor the deletion below could work before it.
    if (!h.close() || !written || !::MoveFileExW(temp.c_str(), target.wstring().c_str(), flags)) {
        // The error is taken before DeleteFileW, which may overwrite the thread's last error.
        const Saved error = failed();
        ::DeleteFileW(temp.c_str());
        return error;
    }
    return {};
}

namespace {

// The file a save of the path writes: a link followed; never a folder.
std::error_code save_target(const std::string& path, fs::path& target) {
    std::error_code ec;
    target = fs::u8path(path);
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        target = fs::weakly_canonical(target, ec);
        if (ec) return ec;
    }
    if (fs::is_directory(fs::status(target, ec))) return {ERROR_DIRECTORY, std::system_category()};
    return {};
}

}  // namespace

Saved could_replace(const std::string& path) {
    fs::path target;
    if (const std::error_code refused = save_target(path, target)) return {refused};
    const std::wstring temp = temp_name(target.wstring());
    const Handle h(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE)
        return {std::error_code(static_cast<int>(::GetLastError()), std::system_category())};
    return {};
}

Saved hold_room(const std::string& path, std::uint64_t bytes, HeldRoom& held) {
    fs::path target;
    if (const std::error_code refused = save_target(path, target)) return {refused};
    std::error_code ec;
    const std::wstring temp = temp_name(target.wstring());
    Handle h(
        ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        // A folder that takes no new file: a save rewrites the file in place.
        if (code == ERROR_ACCESS_DENIED && fs::is_regular_file(target, ec)) return could_replace(path);
        return {std::error_code(static_cast<int>(code), std::system_category())};
    }
    held = HeldRoom(fs::path(temp));
    // Zeros written, not a size set: a size alone is a sparse promise on many drives.
    const std::string zeros(std::min<std::uint64_t>(bytes, 1u << 20), '\0');
    for (std::uint64_t left = bytes; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        if (!write_all(h.get(), std::string_view(zeros.data(), n))) {
            const std::error_code error(static_cast<int>(::GetLastError()), std::system_category());
            h.close();
            held.release();
            return {error};
        }
        left -= n;
    }
    if (!::FlushFileBuffers(h.get()) || !h.close()) {
        const std::error_code error(static_cast<int>(::GetLastError()), std::system_category());
        held.release();
        return {error};
    }
    return {};
}

bool cut_data_file(const std::string& path, std::uint64_t size) {
    Handle h(::CreateFileW(fs::u8path(path).wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    // SetEndOfFile cuts at the file pointer, so the pointer is moved first. A size beyond the
    // present end would lengthen the file.
    return ::SetFilePointerEx(h.get(), end, nullptr, FILE_BEGIN) && ::SetEndOfFile(h.get()) &&
           ::FlushFileBuffers(h.get()) && h.close();
}

bool append_data_file(const std::string& path, std::string_view bytes, Flush flush) {
    Handle h(::CreateFileW(fs::u8path(path).wstring().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    return ::WriteFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size() && (flush == Flush::skip || ::FlushFileBuffers(h.get())) && h.close();
}

bool move_over(const std::string& from, const std::string& to) {
    std::error_code ec;
    const fs::path target = fs::u8path(to);
    const auto status = fs::symlink_status(target, ec);
    // The status is that of the link itself, so a link is refused rather than replaced; a missing
    // target is accepted.
    if (fs::exists(status) && (fs::is_symlink(status) || !fs::is_regular_file(status))) return false;
    return ::MoveFileExW(fs::u8path(from).wstring().c_str(), target.wstring().c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::uint64_t physical_memory_bytes() {
    MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx fails unless the structure's length is set beforehand.
    status.dwLength = sizeof status;
    return ::GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

std::uint64_t process_memory_limit_bytes() {
    // A job object's limit, for the process or for the whole job; none outside a job.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    if (!::QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &info, sizeof info, nullptr))
        return 0;
    std::uint64_t limit = 0;
    const DWORD flags = info.BasicLimitInformation.LimitFlags;
    if (flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) limit = info.ProcessMemoryLimit;
    // The smaller limit wins: 2 GiB for the process and 1 GiB for the job give 1 GiB. The test for
    // 0 lets a job limit count when it stands alone.
    if ((flags & JOB_OBJECT_LIMIT_JOB_MEMORY) && (limit == 0 || info.JobMemoryLimit < limit))
        limit = info.JobMemoryLimit;
    return limit;
}

void remove_stale_temp_files(const std::string& path) {
    std::error_code ec;
    const fs::path target = fs::u8path(path);
    // A bare file name has an empty parent path, which cannot be listed, so the current folder is
    // named explicitly.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(L".");
    const std::wstring file_name = target.filename().wstring();
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (!is_temp_file_of(it->path().filename().wstring(), file_name)) continue;
        // Kept apart from ec, which ends the loop: one file that cannot be removed must not stop
        // the search for others.
        std::error_code ignored;
        if (it->is_regular_file(ignored) && !it->is_symlink(ignored)) fs::remove(it->path(), ignored);
    }
}

}  // namespace kestova
