; The Windows installer of the board: the programs with Qt's DLLs and plugins under Program Files,
; start-menu entries for the board, the web service (when it is built) and the check of the profile
; and database (tarvelo --check, in a console that stays open), the sample profile
; in the Windows directory only when there is none, and an uninstaller that removes exactly the
; files it installed and leaves the profile. /S installs and uninstalls silently.
; Made by scripts/windows/package.sh, which defines VERSION, STAGE (the folder `cmake --install`
; filled), FILES (the lists of that folder's files) and OUTFILE.
; A 64-bit installer for 64-bit programs (it also runs under wine64 alone).
Target amd64-unicode
SetCompressor /SOLID lzma
!include "LogicLib.nsh"

Name "Tarvelo ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Tarvelo"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvelo"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section "Tarvelo"
    !include "${FILES}.install.nsh"

    ; The organiser's profile is never replaced: the sample goes in only when there is none.
    SetOutPath "$WINDIR"
    SetOverwrite off
    File "${STAGE}/Sarmelanto.ini"
    SetOverwrite on

    SetOutPath "$INSTDIR"
    CreateDirectory "$SMPROGRAMS\Tarvelo"
    CreateShortcut "$SMPROGRAMS\Tarvelo\Tarvelo.lnk" "$INSTDIR\tarvelo.exe"
!if /FileExists "${STAGE}/tarvelo-web.exe"
    CreateShortcut "$SMPROGRAMS\Tarvelo\Tarvelo web.lnk" "$INSTDIR\tarvelo-web.exe"
!endif
    CreateShortcut "$SMPROGRAMS\Tarvelo\Comprobar la base de datos.lnk" "$INSTDIR\comprobar.cmd" \
        "" "$INSTDIR\tarvelo.exe"
    CreateShortcut "$SMPROGRAMS\Tarvelo\Desinstalar Tarvelo.lnk" "$INSTDIR\uninstall.exe"

    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tarvelo"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Tarvelo developers"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    ; Only what the installer put there, so a folder chosen by hand loses nothing else; the
    ; profile in the Windows directory stays.
    !include "${FILES}.uninstall.nsh"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\Tarvelo\Tarvelo.lnk"
    Delete "$SMPROGRAMS\Tarvelo\Tarvelo web.lnk"
    Delete "$SMPROGRAMS\Tarvelo\Comprobar la base de datos.lnk"
    Delete "$SMPROGRAMS\Tarvelo\Desinstalar Tarvelo.lnk"
    RMDir "$SMPROGRAMS\Tarvelo"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
