# The environment every script-side Wine process runs in: the main private prefix, no noise,
# QuonSock.dll findable through WINEPATH so error descriptions are filled, and a UTF-8 locale,
# from whose character set Wine decodes a program's command line, so that arguments in any
# script arrive whole (the Windows side still uses ANSI code page 1252).
string(REPLACE "/" "\\" message_dir_windows "Z:${MESSAGE_DIR}")
set(QUON_WINE_ENV env "WINEPREFIX=${PREFIX}" WINEDEBUG=-all LC_ALL=C.UTF-8
    "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe,explorer.exe=d"
    "WINEPATH=${message_dir_windows}")
function(windows_path out unix_path)
  string(REPLACE "/" "\\" path "Z:${unix_path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()
