# Cross build for 64-bit Windows with mingw-w64 (posix thread model), tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VS_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VS_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VS_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VS_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VS_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
# Header-only libraries (SimpleIni, CLI11) come from the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
list(APPEND CMAKE_INCLUDE_PATH /usr/include)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The wine64 loader runs 64-bit programs directly; the wine wrapper wants wine32.
find_program(VS_WINE_EXECUTABLE NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
if(VS_WINE_EXECUTABLE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VS_WINE_EXECUTABLE})
endif()
