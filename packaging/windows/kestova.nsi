; Kestova's installer for 64-bit Windows 10 and 11: in Simplified Chinese, for
; the current user only (no administrator rights), upgrading in place.
; makensis -DSTAGE=<installed layout> -DICON=<kestova.ico> -DOUTFILE=<setup.exe> kestova.nsi
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define PRODUCT "Kestova"
!define VERSION "1.0"
!define PUBLISHER "Kestova developers"
!define MENU_NAME "Kestova 批量重命名"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestova"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
; Per-user programs live here since Windows 7; always the same folder, which
; is Kestova's own (the uninstaller removes it whole), so a setup run again
; upgrades in place.
InstallDir "$LOCALAPPDATA\Programs\Kestova"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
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
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE.txt"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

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

Section "Uninstall"
  Delete "$SMPROGRAMS\${MENU_NAME}.lnk"
  RMDir /r "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The undo record of the last batch may still be needed.
  MessageBox MB_OK|MB_ICONINFORMATION "Kestova 已卸载。$\r$\n$\r$\n设置和撤销记录仍保留在 $APPDATA\Kestova 中，如不再需要可以手动删除。" /SD IDOK
SectionEnd
