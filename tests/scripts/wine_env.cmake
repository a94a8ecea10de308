# The environment every script-side Wine process runs in: the main private prefix, no noise,
# and QuonSock.dll findable through WINEPATH so error descriptions are filled.
string(REPLACE "/" "\\" message_dir_windows "Z:${MESSAGE_DIR}")
set(QUON_WINE_ENV env "WINEPREFIX=${PREFIX}" WINEDEBUG=-all
    "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe,explorer.exe=d"
    "WINEPATH=${message_dir_windows}")
function(windows_path out unix_path)
  string(REPLACE "/" "\\" path "Z:${unix_path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()
