# The environment every script-side Wine process runs in: the private prefix given, no noise, a
# UTF-8 locale (Wine names files on the Unix side, and reads its command lines, in the locale's
# character set: any name a test gives or makes then survives, whatever locale the build runs in),
# and, when MESSAGE_DIR is given, QuonSock.dll findable through WINEPATH so error descriptions are
# filled.
set(QUON_WINE_ENV env "WINEPREFIX=${PREFIX}" WINEDEBUG=-all
    "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe,explorer.exe=d" LC_ALL=C.UTF-8)
if(DEFINED MESSAGE_DIR)
  string(REPLACE "/" "\\" message_dir_windows "Z:${MESSAGE_DIR}")
  list(APPEND QUON_WINE_ENV "WINEPATH=${message_dir_windows}")
endif()
function(windows_path out unix_path)
  string(REPLACE "/" "\\" path "Z:${unix_path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()
# Runs the system's regsvr32 silently on the DLL (a Unix path) with the flags given after it
# (/u to unregister); the exit code goes to result and what it printed to output.
function(run_regsvr32 result output unix_dll)
  windows_path(dll "${unix_dll}")
  execute_process(COMMAND ${QUON_WINE_ENV} ${LOADER} regsvr32 /s ${ARGN} "${dll}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} "${rc}" PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()
