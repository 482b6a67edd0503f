// Runs an item's verb as Explorer's menu does, through ShellExecuteExW:
//   shell_verb.exe VERB CLASS ITEM [PARAMETERS]
// CLASS names a per-user class (HKCU\Software\Classes\CLASS, as Directory or
// Directory\Background): its key is handed to ShellExecuteExW, which looks
// the verb up there and fills its command in itself. Wine's view of the
// classes holds the machine's alone, so the key is opened here rather than
// found by name. CLASS "-": the item's own verb (a shortcut's "open"), with
// the parameters.
// Wine's ShellExecuteExW knows no %V (the folder a background menu was opened
// on): it leaves it empty and adds the item after the command. A command
// holding %V is filled in here, as Explorer fills it, and started as
// Explorer starts it.
#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>

#include <string>

int main() {
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (argv == nullptr || count < 4) return 2;
    const std::wstring verb = argv[1], kind = argv[2], item = argv[3];
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = verb.c_str();
    info.lpFile = item.c_str();
    info.nShow = SW_SHOWNORMAL;
    HKEY key = nullptr;
    if (kind == L"-") {
        info.lpParameters = count > 4 ? argv[4] : nullptr;
    } else {
        const std::wstring path = L"Software\\Classes\\" + kind;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 3;
        wchar_t command[4096];
        DWORD size = sizeof command;
        if (::RegGetValueW(key, (L"shell\\" + verb + L"\\command").c_str(), nullptr, RRF_RT_REG_SZ, nullptr,
                           command, &size) == ERROR_SUCCESS &&
            std::wstring(command).find(L"%V") != std::wstring::npos) {
            ::RegCloseKey(key);
            std::wstring line = command;
            for (std::size_t at; (at = line.find(L"%V")) != std::wstring::npos;) line.replace(at, 2, item);
            STARTUPINFOW startup{};
            startup.cb = sizeof startup;
            PROCESS_INFORMATION process{};
            if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                  &startup, &process))
                return 4;
            ::CloseHandle(process.hThread);
            ::CloseHandle(process.hProcess);
            return 0;
        }
        info.fMask |= SEE_MASK_CLASSKEY;
        info.hkeyClass = key;
    }
    const bool ran = ::ShellExecuteExW(&info) != FALSE;
    if (key != nullptr) ::RegCloseKey(key);
    return ran ? 0 : 1;
}
