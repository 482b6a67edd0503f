// Runs an item's verb as Explorer's menu does, through ShellExecuteExW:
//   shell_verb.exe VERB CLASS ITEM [PARAMETERS]
// CLASS "-" lets the shell find the item's own class (a shortcut's).
#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>

int main() {
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (argv == nullptr || count < 4) return 2;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = argv[1];
    if (argv[2][0] != L'-' || argv[2][1] != L'\0') {
        info.fMask |= SEE_MASK_CLASSNAME;
        info.lpClass = argv[2];
    }
    info.lpFile = argv[3];
    info.lpParameters = count > 4 ? argv[4] : nullptr;
    info.nShow = SW_SHOWNORMAL;
    return ::ShellExecuteExW(&info) ? 0 : 1;
}
