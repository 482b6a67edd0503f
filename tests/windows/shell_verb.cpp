// Runs an item's verb as Explorer's menu does:
//   shell_verb.exe VERB CLASS ITEM [PARAMETERS]
// A class's verb: its per-user command (HKCU\Software\Classes\CLASS\shell\VERB\command)
// with %1 and %V replaced by the item, started as Explorer starts it; Wine's
// ShellExecuteExW reads the machine's classes alone, not the user's. CLASS "-":
// ShellExecuteExW itself on the item (a shortcut), with the parameters.
#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>

#include <string>

int main() {
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (argv == nullptr || count < 4) return 2;
    const std::wstring verb = argv[1], kind = argv[2], item = argv[3];
    if (kind == L"-") {
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
        info.lpVerb = verb.c_str();
        info.lpFile = item.c_str();
        info.lpParameters = count > 4 ? argv[4] : nullptr;
        info.nShow = SW_SHOWNORMAL;
        return ::ShellExecuteExW(&info) ? 0 : 1;
    }
    const std::wstring key = L"Software\\Classes\\" + kind + L"\\shell\\" + verb + L"\\command";
    wchar_t command[4096];
    DWORD size = sizeof command;
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, command, &size) != 0)
        return 3;
    std::wstring line = command;
    for (const wchar_t* field : {L"%1", L"%V"})
        for (std::size_t at; (at = line.find(field)) != std::wstring::npos;) line.replace(at, 2, item);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process))
        return 4;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return 0;
}
