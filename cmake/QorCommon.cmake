# Shared helpers for every component.

# Warnings as errors for our own code.
function(qor_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
    # GCC 12's maybe-uninitialized analysis reports false positives inside
    # libstdc++ (std::optional<std::string>) at -O2; keep it a warning.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-error=maybe-uninitialized)
    endif()
  endif()
endfunction()

# True when the build produces Windows binaries (mingw-w64 cross build).
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(QOR_WINDOWS ON)
else()
  set(QOR_WINDOWS OFF)
endif()

# 32-bit Windows builds only produce the installer plug-in.
if(QOR_WINDOWS AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(QOR_WIN32_ONLY_PLUGIN ON)
else()
  set(QOR_WIN32_ONLY_PLUGIN OFF)
endif()

# GoogleTest: Debian's package natively; for cross builds, the same sources
# from /usr/src/googletest compiled with the cross compiler.
if(NOT TARGET GTest::gtest_main)
  if(QOR_WINDOWS)
    if(EXISTS /usr/src/googletest/CMakeLists.txt)
      set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
      set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
      set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
      set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
      add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
      if(NOT TARGET GTest::gtest_main)
        add_library(GTest::gtest ALIAS gtest)
        add_library(GTest::gtest_main ALIAS gtest_main)
        add_library(GTest::gmock ALIAS gmock)
      endif()
    endif()
  else()
    find_package(GTest REQUIRED)
  endif()
endif()

# Windows test programs run under wine64 through this wrapper; ctest uses it
# as the cross-compiling emulator.
if(QOR_WINDOWS)
  set(QOR_WINE_RUN ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh)
endif()

# qor_add_test(NAME name COMMAND target [args...]) registers a test that runs
# natively or, in a Windows build, under wine64 (static runtime, own prefix).
function(qor_add_test)
  cmake_parse_arguments(T "" "NAME" "COMMAND" ${ARGN})
  list(POP_FRONT T_COMMAND exe)
  if(QOR_WINDOWS)
    add_test(NAME ${T_NAME} COMMAND ${QOR_WINE_RUN} $<TARGET_FILE:${exe}> ${T_COMMAND})
  else()
    add_test(NAME ${T_NAME} COMMAND ${exe} ${T_COMMAND})
  endif()
endfunction()

# Windows executables are linked statically so that wine finds everything.
function(qor_windows_static target)
  if(QOR_WINDOWS)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
endfunction()

# nlohmann-json (header-only) as qor_json for every build; cross builds use
# the Debian headers through a folder that holds nothing else.
if(NOT TARGET qor_json)
  add_library(qor_json INTERFACE)
  if(QOR_WINDOWS)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/_hostinc)
    file(CREATE_LINK /usr/include/nlohmann ${CMAKE_BINARY_DIR}/_hostinc/nlohmann SYMBOLIC)
    target_include_directories(qor_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/_hostinc)
  else()
    find_package(nlohmann_json 3 REQUIRED)
    target_link_libraries(qor_json INTERFACE nlohmann_json::nlohmann_json)
  endif()
endif()
