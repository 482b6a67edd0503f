; Kestova's installer for 64-bit Windows 10 and 11: in Simplified Chinese, for
; the current user only (no administrator rights), upgrading in place.
; makensis -DSTAGE=<installed layout> -DICON=<kestova.ico> -DOUTFILE=<setup.exe>
;          -DINSTALLED=<uninstall_list.nsh: a Delete line for each file of the layout,
;          then an RMDir line for each of its folders, deepest first> kestova.nsi
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define PRODUCT "Kestova"
!define VERSION "1.0"
!define PUBLISHER "Kestova developers"
!define MENU_NAME "Kestova 批量重命名"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestova"
!define VERB_NAME "用 Kestova 批量重命名"
!define VERB_KEY "shell\Kestova"

; The verb on a kind of item of Explorer's: its text, the program's icon, its command.
!macro EXPLORER_VERB CLASS ITEM
  WriteRegStr HKCU "Software\Classes\${CLASS}\${VERB_KEY}" "" "${VERB_NAME}"
  WriteRegStr HKCU "Software\Classes\${CLASS}\${VERB_KEY}" "Icon" '"$INSTDIR\kestova.exe",0'
  WriteRegStr HKCU "Software\Classes\${CLASS}\${VERB_KEY}\command" "" '"$INSTDIR\kestova.exe" "${ITEM}"'
!macroend

; One name everywhere: the installer's title, the Start-menu entry and the
; list of installed apps (which shows the version beside it).
Name "${MENU_NAME} ${VERSION}"
OutFile "${OUTFILE}"
; Per-user programs live here since Windows 7; always the same folder unless
; /D= names another, so a setup run again upgrades in place. The uninstaller
; removes exactly what setup put there.
InstallDir "$LOCALAPPDATA\Programs\Kestova"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${MENU_NAME} ${VERSION}"
VIProductVersion "1.0.0.0"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} ${VERSION} 安装程序"
VIAddVersionKey /LANG=2052 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "GPL-3.0-or-later"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\kestova.exe"
!define MUI_FINISHPAGE_RUN_FUNCTION StartFromDataFolder
; What is installed and where; a per-user install closes nothing and restarts nothing.
!define MUI_WELCOMEPAGE_TEXT "此程序将为当前用户安装 ${MENU_NAME} ${VERSION}，无需管理员权限：$\r$\n$\r$\n\
· 程序：$LOCALAPPDATA\Programs\Kestova$\r$\n\
· 开始菜单：“${MENU_NAME}”$\r$\n\
· 设置和撤销记录：$APPDATA\Kestova$\r$\n$\r$\n\
再次运行安装程序会原地升级。$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
; The instruction names the button that is there.
!define MUI_LICENSEPAGE_TEXT_BOTTOM "如果你接受许可证的条款，请点击 [我接受(I)] 继续安装。你必须接受后才能安装 $(^NameDA)。"
!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE.txt"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

; A running Kestova holds this mutex; its files cannot be replaced or removed
; while it runs. The user is asked to close it and try again; a silent run
; ends with exit code 2 and touches nothing.
!define RUNNING_MUTEX "Kestova.Running"
!macro WAIT_UNTIL_CLOSED
  check_running:
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p .r0'
  StrCmp $0 0 not_running
  System::Call 'kernel32::CloseHandle(p r0)'
  IfSilent 0 +3
    SetErrorLevel 2
    Quit
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Kestova 正在运行，请先关闭它，然后点击重试" IDRETRY check_running
  Quit
  not_running:
!macroend

; A folder given with /D= that holds files setup did not put there (a user's
; own tools folder): refused, so that no file of the user's ever lies among
; the program's. A folder of an earlier install (its uninstaller there) is
; upgraded in place.
Function RefuseForeignFolder
  IfFileExists "$INSTDIR\uninstall.exe" foreign_done
  FindFirst $0 $1 "$INSTDIR\*.*"
  foreign_loop:
    StrCmp $1 "" foreign_empty
    StrCmp $1 "." foreign_next
    StrCmp $1 ".." foreign_next
    FindClose $0
    IfSilent +2
      MessageBox MB_OK|MB_ICONSTOP "无法安装到 $INSTDIR：这个文件夹中已有其他文件，卸载时无法把它们与 Kestova 的文件分开。$\r$\n$\r$\n请为 Kestova 选择一个空文件夹或新文件夹。"
    SetErrorLevel 2
    Quit
  foreign_next:
    FindNext $0 $1
    Goto foreign_loop
  foreign_empty:
  FindClose $0
  foreign_done:
FunctionEnd

Function .onInit
  !insertmacro WAIT_UNTIL_CLOSED
  Call RefuseForeignFolder
FunctionEnd

Function un.onInit
  !insertmacro WAIT_UNTIL_CLOSED
FunctionEnd

Function StartFromDataFolder
  SetOutPath "$APPDATA\Kestova"
  Exec '"$INSTDIR\kestova.exe"'
FunctionEnd

Section "Kestova"
  SetOutPath "$INSTDIR"
  File /r "${STAGE}/*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The settings, the undo record and the journal live here, never beside the program.
  CreateDirectory "$APPDATA\Kestova"
  SetOutPath "$APPDATA\Kestova"
  CreateShortcut "$SMPROGRAMS\${MENU_NAME}.lnk" "$INSTDIR\kestova.exe" "" "$INSTDIR\kestova.exe" 0 \
SW_SHOWNORMAL "" "${PRODUCT} ${VERSION}"
  SetOutPath "$INSTDIR"

  ; Explorer's menus, per user: a folder's and a folder's background's, and
  ; Send to for selected files (one start with all of them). Each path one
  ; argument in quotes, whatever it holds.
  !insertmacro EXPLORER_VERB "Directory" "%1"
  !insertmacro EXPLORER_VERB "Directory\Background" "%V"
  CreateShortcut "$SENDTO\${VERB_NAME}.lnk" "$INSTDIR\kestova.exe" "" "$INSTDIR\kestova.exe" 0 \
SW_SHOWNORMAL "" "${VERB_NAME}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${MENU_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kestova.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; Exactly the files setup installed, then the folders they leave empty: a
; data file of Kestova's (it keeps them in the folder it was started from,
; the program folder too) and anything else stays, and so does its folder.
Section "Uninstall"
  Delete "$SMPROGRAMS\${MENU_NAME}.lnk"
  Delete "$SENDTO\${VERB_NAME}.lnk"
  DeleteRegKey HKCU "Software\Classes\Directory\${VERB_KEY}"
  DeleteRegKey HKCU "Software\Classes\Directory\Background\${VERB_KEY}"
  !include "${INSTALLED}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; Whether the folder holds a data file of Kestova's: $0 becomes 1 if so.
!macro HOLDS_DATA FOLDER
  StrCpy $0 0
  ${If} ${FileExists} "${FOLDER}\kestova_config.json"
  ${OrIf} ${FileExists} "${FOLDER}\kestova_undo.pkl"
  ${OrIf} ${FileExists} "${FOLDER}\kestova_history\*.*"
  ${OrIf} ${FileExists} "${FOLDER}\kestova_batch.journal"
  ${OrIf} ${FileExists} "${FOLDER}\kestova_undo.journal"
  ${OrIf} ${FileExists} "${FOLDER}\kestova.lock"
    StrCpy $0 1
  ${EndIf}
!macroend

; Once the work is done, not while the progress still says 正在卸载. The undo
; records may still be needed, so the data files stay: the note names each
; folder that still holds them.
Function un.onUninstSuccess
  StrCpy $1 ""
  !insertmacro HOLDS_DATA "$APPDATA\Kestova"
  ${If} $0 == 1
    StrCpy $1 "$APPDATA\Kestova"
  ${EndIf}
  !insertmacro HOLDS_DATA "$INSTDIR"
  ${If} $0 == 1
    ${If} $1 == ""
      StrCpy $1 "$INSTDIR"
    ${Else}
      StrCpy $1 "$1 和 $INSTDIR"
    ${EndIf}
  ${EndIf}
  ${If} $1 == ""
    MessageBox MB_OK|MB_ICONINFORMATION "${MENU_NAME} 已卸载。" /SD IDOK
    Return
  ${EndIf}
  MessageBox MB_OK|MB_ICONINFORMATION "${MENU_NAME} 已卸载。$\r$\n$\r$\n\
以下文件仍保留在 $1 中，如不再需要可以手动删除：$\r$\n\
kestova_config.json（设置）$\r$\n\
kestova_undo.pkl 和 kestova_history（撤销记录）$\r$\n\
kestova.lock（防止同时运行两个 Kestova 的锁文件）$\r$\n\
以及中断的操作留下的 kestova_batch.journal 或 kestova_undo.journal（如有）。" /SD IDOK
FunctionEnd
