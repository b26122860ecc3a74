; Windows installer of vsLibrary, built on Linux by tools/package.sh:
;   makensis -DVERSION=<x.y.z.w> -DSTAGE=<zip tree> -DOUTFILE=<setup.exe> -DICON=<.ico> vsLibrary.nsi
; The library and its satellites go into the system directory, where every
; program finds the library and the library finds the satellites, without a
; settings file. The programs and the SDK go into the installation folder.
; A 64-bit installer: $SYSDIR is the 64-bit system directory, and the
; registry and the program folder are the 64-bit ones.
Target amd64-unicode
!include MUI2.nsh
!include Sections.nsh

!ifndef VERSION | STAGE | OUTFILE | ICON
  !error "define VERSION, STAGE, OUTFILE and ICON"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\vsLibrary"

Name "vsLibrary ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Velospec\vsLibrary"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "vsLibrary"
VIAddVersionKey /LANG=1033 "CompanyName" "Velospec"
VIAddVersionKey /LANG=1033 "FileDescription" "vsLibrary setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Velospec"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "vsLibrary (required)" SecLibrary
  SectionIn RO
  SetOutPath "$SYSDIR"
  File "${STAGE}\vsLibrary.dll"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "vsLibrary ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Velospec"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Without FTDI's D2XX driver the USB satellite fails at every start of the
; library, so it is chosen by default only where the driver is installed.
Section "USB controllers (vsDACUSB; needs FTDI's D2XX driver)" SecUsb
  SetOutPath "$SYSDIR"
  File "${STAGE}\vsDACUSB.dll"
SectionEnd

Section "Simulated monochromators (vsDACDummy)" SecDummy
  SetOutPath "$SYSDIR"
  File "${STAGE}\vsDACDummy.dll"
SectionEnd

Section "Test program vsDACTest" SecTestProgram
  SetOutPath "$INSTDIR"
  File "${STAGE}\vsDACTest.exe"
  CreateDirectory "$SMPROGRAMS\vsLibrary"
  CreateShortcut "$SMPROGRAMS\vsLibrary\vsDACTest.lnk" "$INSTDIR\vsDACTest.exe"
SectionEnd

Section "Command line vsctl" SecVsctl
  SetOutPath "$INSTDIR"
  File "${STAGE}\vsctl.exe"
SectionEnd

Section "SDK: headers, import library, examples" SecSdk
  SetOutPath "$INSTDIR\SDK"
  File /r "${STAGE}\SDK\*"
SectionEnd

Function .onInit
  SetShellVarContext all
  IfFileExists "$SYSDIR\FTD2XX.dll" +2
    !insertmacro UnselectSection ${SecUsb}
FunctionEnd

Section "Uninstall"
  Delete "$SYSDIR\vsLibrary.dll"
  Delete "$SYSDIR\vsDACUSB.dll"
  Delete "$SYSDIR\vsDACDummy.dll"
  Delete "$SMPROGRAMS\vsLibrary\vsDACTest.lnk"
  RMDir "$SMPROGRAMS\vsLibrary"
  Delete "$INSTDIR\vsDACTest.exe"
  Delete "$INSTDIR\vsctl.exe"
  RMDir /r "$INSTDIR\SDK"
  Delete "$INSTDIR\uninstall.exe"
  ; Left alone when it holds files of the user's, such as a log.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
