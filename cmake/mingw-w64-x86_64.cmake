# Cross-builds tonvale for 64-bit Windows with the posix-thread variant of mingw-w64
# (std::thread and std::mutex need it). Everything is linked statically, so the program
# and the test executables import system DLLs only and run under wine as they are.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TONVALE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TONVALE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TONVALE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TONVALE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TONVALE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# M_PI and friends under strict -std=c++20.
set(CMAKE_CXX_FLAGS_INIT "-D_USE_MATH_DEFINES")
set(CMAKE_C_FLAGS_INIT "-D_USE_MATH_DEFINES")

# ctest (and test discovery) run the test executables through wine.
find_program(TONVALE_WINE NAMES wine wine64)
if(TONVALE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TONVALE_WINE})
endif()
