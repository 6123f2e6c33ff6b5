; The bleconf installer for Windows, built by scripts/package-windows.sh with makensis:
;   makensis -DVERSION=0.1.0 -DARCH=x86_64|i686 -DFILES=<folder> -DICON=<bleconf.ico>
;            -DOUTFILE=<setup.exe> [-DHAVE_CLI] bleconf.nsi
; FILES holds bleconf.exe (and bleconf-cli.exe with HAVE_CLI), README.txt and LICENSE.txt, and
; bleconf-station.exe when the build has it (then installed with a Start-menu entry of its own).
; Installs for every user of the machine into Program Files, with a Start-menu entry and an
; uninstaller registered in Apps & Features. /S installs and uninstalls silently; /D=<folder>
; (last on the command line) chooses another folder.
Unicode true
!if "${ARCH}" == "x86_64"
  Target amd64-unicode
  !define PROGRAM_FILES "$PROGRAMFILES64"
!else if "${ARCH}" == "i686"
  Target x86-unicode
  !define PROGRAM_FILES "$PROGRAMFILES"
!else
  !error "ARCH must be x86_64 or i686"
!endif

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\bleconf"
!define PUBLISHER "bleconf developers"

Name "bleconf ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "${PROGRAM_FILES}\bleconf"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ManifestDPIAware true
BrandingText "bleconf ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "bleconf"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "bleconf ${VERSION} setup (${ARCH})"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (c) 2026 bleconf developers. MIT licence."

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
; No "run bleconf now" box: started from here it would run with the installer's
; administrator rights and keep its settings in Program Files.
!insertmacro MUI_PAGE_LICENSE "${FILES}/LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The pages in the language of Windows: Simplified Chinese there, English elsewhere.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

!macro ForEveryUser
  SetShellVarContext all
  !if "${ARCH}" == "x86_64"
    SetRegView 64
  !endif
!macroend

Function .onInit
  !insertmacro ForEveryUser
FunctionEnd

Function un.onInit
  !insertmacro ForEveryUser
FunctionEnd

Section "bleconf"
  SetOutPath "$INSTDIR"
  File "${FILES}/bleconf.exe"
  !ifdef HAVE_CLI
    File "${FILES}/bleconf-cli.exe"
  !endif
  !if /FileExists "${FILES}/bleconf-station.exe"
    File "${FILES}/bleconf-station.exe"
    !define HAVE_STATION
  !endif
  File "${FILES}/README.txt"
  File "${FILES}/LICENSE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\bleconf.lnk" "$INSTDIR\bleconf.exe" "" "$INSTDIR\bleconf.exe" 0 \
    SW_SHOWNORMAL "" "BLE module configuration"
  !ifdef HAVE_STATION
    CreateShortCut "$SMPROGRAMS\bleconf station.lnk" "$INSTDIR\bleconf-station.exe" "" \
      "$INSTDIR\bleconf-station.exe" 0 SW_SHOWNORMAL "" "Production line station window"
  !endif

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "bleconf"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\bleconf.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\bleconf.lnk"
  Delete "$SMPROGRAMS\bleconf station.lnk"
  Delete "$INSTDIR\bleconf.exe"
  Delete "$INSTDIR\bleconf-cli.exe"
  Delete "$INSTDIR\bleconf-station.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  ; Settings saved here by someone allowed to write in this folder, and what a save that was
  ; cut short left; the users' own settings in %APPDATA%\bleconf stay.
  Delete "$INSTDIR\config.ini"
  Delete "$INSTDIR\bcf*.tmp"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
