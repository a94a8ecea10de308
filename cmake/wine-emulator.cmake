# Every target program (tests, build-time tools) runs under Wine in the project's private prefix,
# never in the user's own ~/.wine.
if(NOT DEFINED WINE_PREFIX_DIR)
  set(WINE_PREFIX_DIR "${CMAKE_BINARY_DIR}/wineprefix")
endif()
set(WINE_PREFIX_DIR "${WINE_PREFIX_DIR}" CACHE PATH "private Wine prefix for target programs")
set(CMAKE_CROSSCOMPILING_EMULATOR env "WINEPREFIX=${WINE_PREFIX_DIR}" WINEDEBUG=-all
    "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe,explorer.exe=d" wine
    CACHE STRING "runs target programs")
