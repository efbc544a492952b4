; A small test installer that loads the branding plug-in on its pages.
;   makensis -DPLUGIN_DIR=<folder with qor_brand.dll> -DASSETS_DIR=<brand bitmaps>
;            -DOUT_FILE=<installer.exe> [-DTARGET=x86-unicode]
;            [-DWINE_COMMON_CONTROLS_FIX=<folder>] [-DAUTO_ADVANCE] brand-test.nsi
; AUTO_ADVANCE moves on from the first page by itself after a few seconds, so
; that an unattended run reaches the finish page.
Unicode true
!ifndef TARGET
  !define TARGET amd64-unicode
!endif
Target ${TARGET}

!ifndef PLUGIN_DIR | ASSETS_DIR | OUT_FILE
  !error "PLUGIN_DIR, ASSETS_DIR and OUT_FILE must be defined"
!endif
!addplugindir /${TARGET} "${PLUGIN_DIR}"
!ifdef WINE_COMMON_CONTROLS_FIX
  !addplugindir /${TARGET} "${WINE_COMMON_CONTROLS_FIX}"
!endif

!include "nsDialogs.nsh"
!include "LogicLib.nsh"
!include "WinMessages.nsh"

LoadLanguageFile "${NSISDIR}\Contrib\Language files\Russian.nlf"

Name "QOR STUDIO"
Caption "Установка QOR STUDIO"
OutFile "${OUT_FILE}"
RequestExecutionLevel user
XPStyle on
ManifestDPIAware true
BrandingText " "
InstallDir "$TEMP\qor-brand-test"
ShowInstDetails nevershow
AutoCloseWindow true

Var Page
Var Background
Var BackgroundImage
Var Heading
Var Description
Var Tips
Var HeadingFont
Var TextFont
Var Done
Var Control

Page custom BrandedPage BrandedPageLeave
Page instfiles
Page custom FinishPage FinishPageLeave

; Moves one control of the main window: id, x, y, width, height.
!macro MoveItem ID X Y W H
  GetDlgItem $Control $HWNDPARENT ${ID}
  System::Call "user32::SetWindowPos(p $Control, p 0, i ${X}, i ${Y}, i ${W}, i ${H}, i 0x14)"
!macroend

; The brand layout: a larger window, the page area filling it, the buttons
; on one row at the bottom. BeginLayout keeps the standard layout, which
; EndLayout puts back when the page is left.
!macro BrandLayout
  qor_brand::BeginLayout
  System::Call "user32::SetWindowPos(p $HWNDPARENT, p 0, i 0, i 0, i 660, i 560, i 0x16)"
  !insertmacro MoveItem 1018 0 0 660 440
  !insertmacro MoveItem 3 296 448 110 32
  !insertmacro MoveItem 2 416 448 110 32
  !insertmacro MoveItem 1 536 448 110 32
  GetDlgItem $Control $HWNDPARENT 1035
  ShowWindow $Control ${SW_HIDE}
!macroend

Function .onInit
  InitPluginsDir
  File "/oname=$PLUGINSDIR\page-background.bmp" "${ASSETS_DIR}/page-background.bmp"
  CreateFont $HeadingFont "Tahoma" 15 700
  CreateFont $TextFont "Tahoma" 9 400
FunctionEnd

Function .onGUIInit
!ifdef WINE_COMMON_CONTROLS_FIX
  qor_brand_winefix::ReportCommonControlsV6
!endif
  SetCtlColors $HWNDPARENT 0xF3F0E8 0x15171B
  GetDlgItem $0 $HWNDPARENT 1028
  SetCtlColors $0 0x4B4F54 transparent
  GetDlgItem $0 $HWNDPARENT 1256
  SetCtlColors $0 0x4B4F54 transparent
  qor_brand::Attach $HWNDPARENT
FunctionEnd

Function .onGUIEnd
  qor_brand::DetachAll
FunctionEnd

; The brand bitmap goes beneath everything created after it (children are
; created below their older siblings) and becomes the page's surface.
!macro BrandBackground
  System::Call "user32::SetWindowPos(p $Background, p 1, i 0, i 0, i 0, i 0, i 0x13)"
  qor_brand::Surface $Background
!macroend

Function BrandedPage
  !insertmacro BrandLayout
  nsDialogs::Create 1018
  Pop $Page
  ${If} $Page == error
    Abort
  ${EndIf}
  qor_brand::Attach $Page

  qor_brand::CreateBrandBitmap $Page
  StrCpy $Background $0
  ${NSD_SetImage} $Background "$PLUGINSDIR\page-background.bmp" $BackgroundImage

  qor_brand::CreateLabel $Page "Добро пожаловать" $HeadingFont
  StrCpy $Heading $0
  SetCtlColors $Heading 0xF3F0E8 transparent
  System::Call "user32::SetWindowPos(p $Heading, p 0, i 32, i 110, i 560, i 34, i 0x14)"

  ; An installer label: the plug-in paints it in the page colours.
  ${NSD_CreateLabel} 32 156 560 40 "QOR STUDIO будет установлена для текущего пользователя. Нажмите «Установить», чтобы продолжить."
  Pop $Description
  SendMessage $Description ${WM_SETFONT} $TextFont 0

  qor_brand::CreateLabel $Page "" $TextFont
  StrCpy $Tips $0
  SetCtlColors $Tips 0xEBBF53 transparent
  System::Call "user32::SetWindowPos(p $Tips, p 0, i 32, i 380, i 560, i 36, i 0x14)"
  qor_brand::StartPageTimer $Tips

  !insertmacro BrandBackground
!ifdef AUTO_ADVANCE
  ${NSD_CreateTimer} AdvanceOnce 8000
!endif
  nsDialogs::Show
  ${NSD_FreeImage} $BackgroundImage
FunctionEnd

!ifdef AUTO_ADVANCE
Function AdvanceOnce
  ${NSD_KillTimer} AdvanceOnce
  SendMessage $HWNDPARENT 0x408 1 0
FunctionEnd
!endif

Function BrandedPageLeave
  qor_brand::StopPageTimerExport
  qor_brand::DestroyControls
  qor_brand::EndLayout
  qor_brand::DetachPage
FunctionEnd

; The finish page: the completion heading, and a light band in the lower
; part where the installer's own texts sit.
Function FinishPage
  !insertmacro BrandLayout
  nsDialogs::Create 1018
  Pop $Page
  ${If} $Page == error
    Abort
  ${EndIf}
  qor_brand::Attach $Page
  qor_brand::FinishPaint

  qor_brand::CreateBrandBitmap $Page
  StrCpy $Background $0
  ${NSD_SetImage} $Background "$PLUGINSDIR\page-background.bmp" $BackgroundImage

  qor_brand::CreateLabel $Page "" $HeadingFont
  StrCpy $Heading $0
  SetCtlColors $Heading 0xF3F0E8 transparent
  System::Call "user32::SetWindowPos(p $Heading, p 0, i 32, i 110, i 560, i 34, i 0x14)"
  qor_brand::CompletionHeading $Heading

  ${NSD_CreateLabel} 0 290 660 140 ""
  Pop $Control
  ${NSD_CreateLabel} 32 320 560 60 "QOR STUDIO установлена и готова к работе. Нажмите «Закрыть», чтобы завершить работу программы установки."
  Pop $Done
  SendMessage $Done ${WM_SETFONT} $TextFont 0

  !insertmacro BrandBackground
  nsDialogs::Show
  ${NSD_FreeImage} $BackgroundImage
FunctionEnd

Function FinishPageLeave
  qor_brand::DestroyControls
  qor_brand::EndLayout
  qor_brand::DetachPage
FunctionEnd

Section "QOR STUDIO"
  DetailPrint "Nothing to install: branding test."
SectionEnd
