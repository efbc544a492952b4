# The Windows program: GUI subsystem, statically linked, no WebView2 library
# in its import table (the loader is found at run time).
set_target_properties(qor_studio PROPERTIES WIN32_EXECUTABLE ON)
qor_windows_static(qor_studio)
target_link_options(qor_studio PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)

# The WebView2 loader is a release input: Microsoft's "WebView2Loader.dll"
# for x64, copied beside the programs (see README).
set(QOR_WEBVIEW2_LOADER "" CACHE FILEPATH "Microsoft's x64 WebView2Loader.dll to ship beside the programs")
if(QOR_WEBVIEW2_LOADER)
  if(NOT EXISTS "${QOR_WEBVIEW2_LOADER}")
    message(FATAL_ERROR "QOR_WEBVIEW2_LOADER names no file: ${QOR_WEBVIEW2_LOADER}")
  endif()
  add_custom_command(TARGET qor_studio POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QOR_WEBVIEW2_LOADER} $<TARGET_FILE_DIR:qor_studio>/WebView2Loader.dll
    VERBATIM)
endif()

set(run_case ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/run_case.py)
set(cases_dir ${CMAKE_CURRENT_BINARY_DIR}/windows-cases)

# The import table names no WebView2 library.
add_test(NAME qor_studio.windows.imports
  COMMAND sh -c "imports=$(${CMAKE_OBJDUMP} -p \"$1\" | grep 'DLL Name:') && echo \"$imports\" | grep -q KERNEL32 && ! echo \"$imports\" | grep -qi webview2"
          sh $<TARGET_FILE:qor_studio>)
# ... and the program is a GUI-subsystem executable.
add_test(NAME qor_studio.windows.gui_subsystem
  COMMAND sh -c "${CMAKE_OBJDUMP} -p \"$1\" | grep -q 'Subsystem.*(Windows GUI)'" sh $<TARGET_FILE:qor_studio>)

# Without any loader the webview cannot be built: the setup hook fails.
add_test(NAME qor_studio.windows.no_runtime
  COMMAND ${run_case} --dir ${cases_dir}/no_runtime --program $<TARGET_FILE:qor_studio> --status 101
          --stderr "Failed to setup app: the WebView2 loader (WebView2Loader.dll) is not available")

# Fake loaders, one per behaviour, each built as WebView2Loader.dll.
set(fake_cases normal 1 devtools_fails 2 devtools_refused_no_page 3 environment_fails 4 closed_while_created 5)
while(fake_cases)
  list(POP_FRONT fake_cases name number)
  set(target qor_studio_fake_webview2_${name})
  add_library(${target} MODULE tests/windows/fake_webview2_loader.cpp)
  target_compile_definitions(${target} PRIVATE FAKE_CASE=${number} UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/qor_studio_lib)
  target_link_libraries(${target} PRIVATE ole32 shlwapi)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME WebView2Loader
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fake_webview2/${name})
  qor_warnings(${target})
  # GCC 12 reports string concatenation at -O3 as overlapping (a false positive).
  target_compile_options(${target} PRIVATE -Wno-restrict)
  qor_windows_static(${target})
  set(fake_${name} $<TARGET_FILE:${target}>)
endwhile()

# The QA switch ends the program before any window or webview exists (the
# loader beside it is never called).
add_test(NAME qor_studio.windows.qa_switch_refused
  COMMAND ${run_case} --dir ${cases_dir}/qa_switch --program $<TARGET_FILE:qor_studio> --loader ${fake_normal}
          --status 101 --stderr "isolated QA context must be valid before startup: qa_profile_mode_mismatch"
          --absent . -- --first --studio-isolated-qa)

set(error_page "re:navigate-to-string <!doctype html><html lang='ru'>.*<h1>Не удалось открыть QOR STUDIO</h1>.*")
set(devtools_call "devtools Storage.clearDataForOrigin {\"origin\":\"http://qor.localhost\",\"storageTypes\":\"service_workers\"}")
set(normal_title "title QOR STUDIO")
set(failure_title "title QOR STUDIO — не удалось запустить WebView")

# The whole start: filter, bridge, commands, reset, then the app origin.
add_test(NAME qor_studio.windows.fake_normal
  COMMAND ${run_case} --dir ${cases_dir}/normal --program $<TARGET_FILE:qor_studio> --loader ${fake_normal} --status 0
          "--expect=re:environment requested browser=default options=none data=.*\\\\ru\\.qorstudio\\.desktop\\\\webview"
          "--expect=controller requested for a window"
          "--expect=setting zoom-control off"
          "--expect=filter http://qor.localhost/* 0"
          "--expect=web-resources registered"
          "--expect=web-messages registered"
          "--expect=document-script bridge"
          "--expect=visible yes"
          "--expect=navigate about:blank"
          "--expect=${devtools_call}"
          "--expect=navigate http://qor.localhost/"
          "--expect=navigation-starting http://qor.localhost/ allowed"
          # The app origin is served from the bundle; the worker only at its exact address.
          "--expect=re:response http://qor\\.localhost/ 200 bytes=[1-9][0-9]* csp html"
          "--expect=re:response http://qor\\.localhost/cad-preview/occt-0\\.0\\.23/worker\\.js 200 bytes=[1-9][0-9]* csp"
          "--expect=re:response http://qor\\.localhost/cad-preview/occt-0\\.0\\.23/worker\\.js\\?v=1 404 .*"
          "--expect=re:response http://qor\\.localhost:8080/cad-preview/occt-0\\.0\\.23/worker\\.js 404 .*"
          # The page cannot take the window off the app origin (nor to local
          # files, nor to the other backend's form of it), nor open a window.
          "--expect=navigation-starting file:///C:/drawings/part.step cancelled"
          "--expect=navigation-starting http://qor.localhost/app/mobile allowed"
          "--expect=navigation-starting https://evil.example/ cancelled"
          "--expect=navigation-starting http://127.0.0.1:8765/ cancelled"
          "--expect=navigation-starting http://qor.localhost:8080/ cancelled"
          "--expect=navigation-starting qor://localhost/ cancelled"
          "--expect=navigation-starting about:blank allowed"
          "--expect=new-window https://evil.example/ refused"
          # Commands answer the app origin's page only (http or https).
          "--expect=re:post-json \\{\"id\":\"t:1\",\"qor\":\"reply\",\"reply\":\".*0\\.1\\.32.*\"\\}"
          "--expect=re:post-json \\{\"id\":\"t:5\",\"qor\":\"reply\",\"reply\":\".*0\\.1\\.32.*\"\\}"
          "--expect=post-json {\"id\":\"t:3\",\"qor\":\"reply\",\"reply\":\"{\\\"ok\\\":true,\\\"value\\\":null}\"}"
          "--expect=post-json {\"id\":\"t:4\",\"qor\":\"reply\",\"reply\":\"{\\\"ok\\\":false,\\\"error\\\":\\\"update_check_failed\\\"}\"}"
          "--expect=${normal_title}"
          "--expect=client 1280x800"
          "--expect=shrunk 360x640"
          "--expect=controller closed"
          --absent "t:2" --absent "t:6" --absent "navigate-to-string")
# Sizes are logical pixels: at 144 DPI the smallest window is half as large
# again (its full size does not fit the test display).
add_test(NAME qor_studio.windows.fake_dpi_144
  COMMAND ${run_case} --dir ${cases_dir}/dpi_144 --program $<TARGET_FILE:qor_studio> --loader ${fake_normal} --status 0
          --dpi 144 "--expect=navigate http://qor.localhost/" "--expect=shrunk 540x960")
# A failing reset never loads the UI: the error page instead.
add_test(NAME qor_studio.windows.fake_devtools_fails
  COMMAND ${run_case} --dir ${cases_dir}/devtools_fails --program $<TARGET_FILE:qor_studio> --loader ${fake_devtools_fails}
          --status 0 "--expect=${devtools_call}" "--expect=${error_page}"
          "--expect=re:navigation-starting data:text/html.* allowed" "--expect=${normal_title}"
          --absent "navigate http://qor.localhost/")
# A refused reset and a refused error page leave the failure title.
add_test(NAME qor_studio.windows.fake_devtools_refused_no_page
  COMMAND ${run_case} --dir ${cases_dir}/devtools_refused --program $<TARGET_FILE:qor_studio>
          --loader ${fake_devtools_refused_no_page} --status 0
          "--expect=${devtools_call}" "--expect=${error_page}" "--expect=${failure_title}"
          --absent "navigate http://qor.localhost/")
# Before the update hand-off ends the process, the shell closes its window
# as the close button does: the webview's controller is closed and no window
# is left.
add_executable(qor_studio_shell_exit_test tests/windows/shell_exit_test.cpp)
target_link_libraries(qor_studio_shell_exit_test PRIVATE qor_shell)
target_compile_definitions(qor_studio_shell_exit_test PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
qor_warnings(qor_studio_shell_exit_test)
qor_windows_static(qor_studio_shell_exit_test)
add_test(NAME qor_studio.windows.before_exit
  COMMAND ${run_case} --dir ${cases_dir}/before_exit --program $<TARGET_FILE:qor_studio_shell_exit_test>
          --loader ${fake_normal} --status 0 "--expect=controller requested for a window" "--expect=controller closed")

# An environment that cannot be created ends start-up.
add_test(NAME qor_studio.windows.fake_environment_fails
  COMMAND ${run_case} --dir ${cases_dir}/environment_fails --program $<TARGET_FILE:qor_studio>
          --loader ${fake_environment_fails} --status 101
          --stderr "Failed to setup app: the webview could not be created (0x80070002)"
          --absent "controller requested")

# Closing the window while the webview is still being created ends the
# program as closing it later does; no webview is attached to the closed window.
add_test(NAME qor_studio.windows.fake_closed_while_created
  COMMAND ${run_case} --dir ${cases_dir}/closed_while_created --program $<TARGET_FILE:qor_studio>
          --loader ${fake_closed_while_created} --status 0
          "--expect=controller requested for a window" --absent "still running" --absent "visible yes"
          --absent "navigate")
