set(UASYNC_MINGW_PROCESSOR i686)
set(UASYNC_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
# Tests of this build run as 32-bit Windows executables under Wine, in a prefix of
# their own: the registry is machine-wide per prefix, and the 64-bit build's tests
# read the 32-bit view too.
get_filename_component(_uasync_top "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR env "UASYNC_WINEPREFIX=${_uasync_top}/build-win32/wineprefix"
    "${_uasync_top}/scripts/wine-run")
