// Windows: a named pipe of the data folder's own, which only this user may
// open (its access list names this user alone) and no other machine
// (remote clients rejected).
#include <windows.h>
// After windows.h, which they need.
#include <sddl.h>

#include <cwctype>
#include <filesystem>

#include "desktop/hand_over.hpp"

namespace kestova {

namespace {

// The pipe's name: one per data folder, as the socket file is one per folder elsewhere.
std::wstring pipe_name(const std::string& file) {
    std::error_code ec;
    std::wstring folder = std::filesystem::absolute(std::filesystem::path(file), ec).native();
    for (wchar_t& c : folder) c = static_cast<wchar_t>(std::towlower(c));
    std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a
    for (const wchar_t c : folder) hash = (hash ^ static_cast<std::uint64_t>(c)) * 1099511628211ULL;
    wchar_t name[64];
    swprintf(name, 64, L"\\\\.\\pipe\\Kestova-%016llx", static_cast<unsigned long long>(hash));
    return name;
}

// An access list that lets this user alone in.
struct OwnUserOnly {
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    OwnUserOnly() {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        alignas(TOKEN_USER) char buffer[256];
        DWORD size = 0;
        wchar_t* sid = nullptr;
        if (::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
            ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
            const std::wstring text = std::wstring(L"D:P(A;;GA;;;") + sid + L")";
            ::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                                   &attributes.lpSecurityDescriptor, nullptr);
            ::LocalFree(sid);
        }
        ::CloseHandle(token);
    }
    ~OwnUserOnly() {
        if (attributes.lpSecurityDescriptor) ::LocalFree(attributes.lpSecurityDescriptor);
    }
    bool ready() const { return attributes.lpSecurityDescriptor != nullptr; }
};

HANDLE new_instance(const std::wstring& name, bool first) {
    OwnUserOnly access;
    if (!access.ready()) return INVALID_HANDLE_VALUE;
    return ::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 1 << 16, 0,
        &access.attributes);
}

}  // namespace

struct HandOverPort::Pipe {
    std::wstring name;
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED waiting{};
    bool connected = false;
    // Waits for the next caller; its event is set once one is there.
    void listen() {
        waiting = {};
        waiting.hEvent = event;
        ::ResetEvent(event);
        connected = false;
        if (::ConnectNamedPipe(pipe, &waiting)) {
            connected = true;
            ::SetEvent(event);
        } else if (::GetLastError() == ERROR_PIPE_CONNECTED) {
            connected = true;
            ::SetEvent(event);
        }
    }
};

HandOverPort::HandOverPort(std::string file) : file_(std::move(file)), pipe_(std::make_unique<Pipe>()) {
    pipe_->name = pipe_name(file_);
    pipe_->pipe = new_instance(pipe_->name, true);
    if (pipe_->pipe == INVALID_HANDLE_VALUE) return;
    pipe_->event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!pipe_->event) return;
    pipe_->listen();
}

HandOverPort::~HandOverPort() {
    if (pipe_->pipe != INVALID_HANDLE_VALUE) {
        ::CancelIo(pipe_->pipe);
        ::CloseHandle(pipe_->pipe);
    }
    if (pipe_->event) ::CloseHandle(pipe_->event);
}

void* HandOverPort::event() const { return pipe_->event; }

std::optional<StartRequest> HandOverPort::take() {
    if (pipe_->pipe == INVALID_HANDLE_VALUE || !pipe_->event) return std::nullopt;
    DWORD ignored = 0;
    if (!pipe_->connected && !::GetOverlappedResult(pipe_->pipe, &pipe_->waiting, &ignored, FALSE))
        return std::nullopt;
    std::optional<StartRequest> request;
    // The caller writes its request, then waits for the answer.
    std::string bytes;
    char buffer[4096];
    for (;;) {
        OVERLAPPED reading{};
        reading.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD got = 0;
        bool done = ::ReadFile(pipe_->pipe, buffer, sizeof buffer, &got, &reading);
        if (!done && ::GetLastError() == ERROR_IO_PENDING) {
            // A caller that stops sending holds the window no longer than this.
            if (::WaitForSingleObject(reading.hEvent, 2000) != WAIT_OBJECT_0) ::CancelIo(pipe_->pipe);
            done = ::GetOverlappedResult(pipe_->pipe, &reading, &got, TRUE);
        }
        ::CloseHandle(reading.hEvent);
        if (!done && ::GetLastError() == ERROR_MORE_DATA) done = true;
        if (!done || got == 0) break;
        bytes.append(buffer, got);
        request = request_from_bytes(bytes);
        if (request || bytes.size() > kHandOverMostBytes) break;
    }
    if (request) {
        DWORD written = 0;
        OVERLAPPED writing{};
        writing.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!::WriteFile(pipe_->pipe, "ok", 2, &written, &writing) && ::GetLastError() == ERROR_IO_PENDING)
            ::GetOverlappedResult(pipe_->pipe, &writing, &written, TRUE);
        ::CloseHandle(writing.hEvent);
        ::FlushFileBuffers(pipe_->pipe);
    }
    ::DisconnectNamedPipe(pipe_->pipe);
    pipe_->listen();
    return request;
}

bool hand_over(const std::string& file, const StartRequest& request) {
    const std::wstring name = pipe_name(file);
    if (!::WaitNamedPipeW(name.c_str(), 2000)) return false;
    const HANDLE pipe =
        ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return false;
    const std::string bytes = hand_over_bytes(request);
    DWORD written = 0, got = 0;
    char answer[2] = {};
    const bool handed =
        ::WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size() && ::ReadFile(pipe, answer, 2, &got, nullptr) && got == 2 &&
        answer[0] == 'o' && answer[1] == 'k';
    ::CloseHandle(pipe);
    return handed;
}

}  // namespace kestova
