#include <windows.h>

#include <filesystem>

#include "state/instance_lock.hpp"

namespace kestova {

namespace {

HANDLE open_lock_file(const std::string& path) {
    const std::wstring wide = std::filesystem::u8path(path).wstring();
    // No delete sharing: while it is open the lock file cannot be moved or
    // deleted (to the Recycle Bin, say), so no second Kestova finds it gone.
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    // A lock file that is read-only for us still locks.
    if (h == INVALID_HANDLE_VALUE)
        h = ::CreateFileW(wide.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
    return h;
}

// The holder notes its process number here, past the locked byte, which
// another process may not read.
constexpr DWORD kHolderAt = 8;
// And its note, with its machine, from here on.
constexpr DWORD kNoteAt = 16;
constexpr DWORD kLongestNote = 4096;

std::string utf8_of(const wchar_t* wide, int length) {
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide, length, out.data(), bytes, nullptr, nullptr);
    return out;
}

// When the process started, in 100 ns since 1601; empty where it cannot be asked.
std::string start_of(DWORD pid) {
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return {};
    FILETIME created{}, ended{}, kernel{}, user{};
    const bool told = ::GetProcessTimes(process, &created, &ended, &kernel, &user);
    ::CloseHandle(process);
    if (!told) return {};
    return std::to_string((static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime);
}

}  // namespace

InstanceLock::InstanceLock(const std::string& path)
    : handle_(reinterpret_cast<std::intptr_t>(open_lock_file(path))), state_(State::unavailable) {
    const HANDLE h = reinterpret_cast<HANDLE>(handle_);
    if (h == INVALID_HANDLE_VALUE) return;
    OVERLAPPED whole{};
    if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
        state_ = State::held;
        const DWORD pid = ::GetCurrentProcessId();
        OVERLAPPED at{};
        at.Offset = kHolderAt;
        DWORD written = 0;
        std::string note(kLongestNote, '\0');
        OVERLAPPED note_at{};
        note_at.Offset = kNoteAt;
        DWORD read = 0;
        if (::ReadFile(h, note.data(), kLongestNote, &read, &note_at) && read > 0)
            note_found_ = holder_of_note(note.substr(0, read));
        ::WriteFile(h, &pid, sizeof pid, &written, &at);  // a read-only lock file still locks
    } else if (::GetLastError() == ERROR_LOCK_VIOLATION)
        state_ = State::held_elsewhere;
}

namespace {

bool cut_at(HANDLE h, LONGLONG size) {
    LARGE_INTEGER end{};
    end.QuadPart = size;
    return ::SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(h);
}

}  // namespace

bool InstanceLock::note_holder(const LockHolder& holder) {
    const HANDLE h = reinterpret_cast<HANDLE>(handle_);
    if (state_ != State::held) return false;
    const std::string text = lock_note_text(holder);
    OVERLAPPED at{};
    at.Offset = kNoteAt;
    DWORD written = 0;
    if (!::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, &at) ||
        written != text.size())
        return false;
    noted_ = cut_at(h, kNoteAt + static_cast<LONGLONG>(text.size()));
    ::FlushFileBuffers(h);
    return noted_;
}

InstanceLock::~InstanceLock() {
    const HANDLE h = reinterpret_cast<HANDLE>(handle_);
    if (h == INVALID_HANDLE_VALUE) return;
    // A clean end leaves no note; a crash's note names a process that no longer runs.
    if (noted_ && cut_at(h, kNoteAt)) ::FlushFileBuffers(h);
    ::CloseHandle(h);  // releases the lock
}

LockHolder this_process_as_holder() {
    LockHolder me;
    wchar_t guid[64] = {};
    DWORD size = sizeof guid;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                       RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, guid, &size) == ERROR_SUCCESS)
        me.machine = utf8_of(guid, -1);
    if (!me.machine.empty() && me.machine.back() == '\0') me.machine.pop_back();
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (::GetComputerNameW(name, &length)) me.machine_name = utf8_of(name, static_cast<int>(length));
    if (me.machine.empty()) me.machine = me.machine_name;
    me.pid = ::GetCurrentProcessId();
    me.started = start_of(::GetCurrentProcessId());
    return me;
}

bool runs_here(const LockHolder& holder) {
    if (holder.machine != this_process_as_holder().machine || holder.pid <= 0) return false;
    const std::string started = start_of(static_cast<DWORD>(holder.pid));
    if (started.empty()) return false;  // no such process now
    return holder.started.empty() || started == holder.started;
}

std::optional<std::int64_t> lock_holder(const std::string& path) {
    const HANDLE h = open_lock_file(path);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    DWORD pid = 0;
    DWORD read = 0;
    OVERLAPPED at{};
    at.Offset = kHolderAt;
    const bool ok = ::ReadFile(h, &pid, sizeof pid, &read, &at) && read == sizeof pid && pid != 0;
    ::CloseHandle(h);
    if (!ok) return std::nullopt;
    return static_cast<std::int64_t>(pid);
}

}  // namespace kestova
