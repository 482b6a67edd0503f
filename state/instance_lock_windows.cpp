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
        ::WriteFile(h, &pid, sizeof pid, &written, &at);  // a read-only lock file still locks
    } else if (::GetLastError() == ERROR_LOCK_VIOLATION)
        state_ = State::held_elsewhere;
}

InstanceLock::~InstanceLock() {
    const HANDLE h = reinterpret_cast<HANDLE>(handle_);
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);  // releases the lock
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
