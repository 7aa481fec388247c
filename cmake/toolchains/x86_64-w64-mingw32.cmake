# SPDX-License-Identifier: MIT
# Cross build for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64,
# whose posix-threads compilers this uses), run under wine:
#
#     cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake
#
# Programs are linked statically, so that sgfreflow.exe and the tests need
# no DLL of the compiler's beside them. ctest runs the tests through wine
# (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SGFREFLOW_MINGW_PREFIX x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${SGFREFLOW_MINGW_PREFIX}-gcc-posix ${SGFREFLOW_MINGW_PREFIX}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${SGFREFLOW_MINGW_PREFIX}-g++-posix ${SGFREFLOW_MINGW_PREFIX}-g++)
find_program(CMAKE_RC_COMPILER NAMES ${SGFREFLOW_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SGFREFLOW_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(SGFREFLOW_WINE NAMES wine wine64)
if(SGFREFLOW_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SGFREFLOW_WINE})
endif()
