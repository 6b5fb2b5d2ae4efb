# Cross-builds the core and its Win32 backends for 64-bit Windows with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64-posix). The posix-thread flavour is the one whose libstdc++ has
# std::thread and std::mutex. Tests run through Wine, so `ctest` works as on Linux.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VEYRMOOR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VEYRMOOR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEYRMOOR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VEYRMOOR_MINGW_PREFIX}-windres)
set(CMAKE_AR ${VEYRMOOR_MINGW_PREFIX}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VEYRMOOR_MINGW_PREFIX}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${VEYRMOOR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything linked in statically (libgcc, libstdc++, winpthread): an .exe then runs under
# Wine, or on a player's machine, without MinGW's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Windows 7 and later: the APIs the backends use (MoveFileExA, CompareStringA, message-only
# windows) are all there.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601)

# `ctest` starts every test .exe through Wine (cmake/wine-run), in a throw-away prefix inside
# the build tree unless WINEPREFIX is set.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run ${CMAKE_BINARY_DIR}/wineprefix)
