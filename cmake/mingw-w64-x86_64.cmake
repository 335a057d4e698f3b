set(UASYNC_MINGW_PROCESSOR x86_64)
set(UASYNC_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
# Tests of this build run as Windows executables under Wine.
get_filename_component(_uasync_top "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_uasync_top}/scripts/wine-run")
