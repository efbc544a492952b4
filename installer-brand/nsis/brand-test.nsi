; A small test installer that loads the branding plug-in on its pages.
;   makensis -DPLUGIN_DIR=<folder with qor_brand.dll> -DASSETS_DIR=<brand bitmaps>
;            -DOUT_FILE=<installer.exe> [-DTARGET=x86-unicode]
;            [-DWINE_COMMON_CONTROLS_FIX=<folder>] brand-test.nsi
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

Var Page
Var Background
Var BackgroundImage
Var Heading
Var Description
Var Tips
Var HeadingFont
Var TextFont
Var Done

Page custom BrandedPage BrandedPageLeave
Page instfiles
Page custom FinishPage FinishPageLeave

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

Function BrandedPage
  nsDialogs::Create 1018
  Pop $Page
  ${If} $Page == error
    Abort
  ${EndIf}
  qor_brand::Attach $Page
  qor_brand::BeginLayout

  ; The brand bitmap covers the page and serves as its background.
  qor_brand::CreateBrandBitmap $Page
  StrCpy $Background $0
  ${NSD_SetImage} $Background "$PLUGINSDIR\page-background.bmp" $BackgroundImage

  qor_brand::CreateLabel $Page "Добро пожаловать" $HeadingFont
  StrCpy $Heading $0
  SetCtlColors $Heading 0xF3F0E8 transparent
  System::Call "user32::SetWindowPos(p $Heading, p 0, i 24, i 84, i 380, i 30, i 0x14)"

  ; An installer label: the plug-in paints it in the page colours.
  ${NSD_CreateLabel} 24 124 380 40 "QOR STUDIO будет установлена для текущего пользователя. Нажмите «Установить», чтобы продолжить."
  Pop $Description
  SendMessage $Description ${WM_SETFONT} $TextFont 0

  qor_brand::CreateLabel $Page "" $TextFont
  StrCpy $Tips $0
  SetCtlColors $Tips 0xEBBF53 transparent
  System::Call "user32::SetWindowPos(p $Tips, p 0, i 24, i 166, i 380, i 34, i 0x14)"
  qor_brand::StartPageTimer $Tips

  ; Children are created below their older siblings: put the background
  ; beneath everything created after it, then name it the page's surface.
  System::Call "user32::SetWindowPos(p $Background, p 1, i 0, i 0, i 0, i 0, i 0x13)"
  qor_brand::Surface $Background

  nsDialogs::Show
  ${NSD_FreeImage} $BackgroundImage
FunctionEnd

Function BrandedPageLeave
  qor_brand::StopPageTimerExport
  qor_brand::DestroyControls
  qor_brand::EndLayout
  qor_brand::DetachPage
FunctionEnd

; The finish page: light band in its lower part and the completion heading.
Function FinishPage
  nsDialogs::Create 1018
  Pop $Page
  ${If} $Page == error
    Abort
  ${EndIf}
  qor_brand::Attach $Page
  qor_brand::BeginLayout
  qor_brand::FinishPaint

  qor_brand::CreateBrandBitmap $Page
  StrCpy $Background $0
  ${NSD_SetImage} $Background "$PLUGINSDIR\page-background.bmp" $BackgroundImage

  qor_brand::CreateLabel $Page "" $HeadingFont
  StrCpy $Heading $0
  SetCtlColors $Heading 0xF3F0E8 transparent
  System::Call "user32::SetWindowPos(p $Heading, p 0, i 24, i 84, i 380, i 30, i 0x14)"
  qor_brand::CompletionHeading $Heading

  ${NSD_CreateLabel} 24 124 380 40 "QOR STUDIO установлена. Нажмите «Готово», чтобы закрыть программу установки."
  Pop $Done
  SendMessage $Done ${WM_SETFONT} $TextFont 0

  System::Call "user32::SetWindowPos(p $Background, p 1, i 0, i 0, i 0, i 0, i 0x13)"
  qor_brand::Surface $Background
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
