# Sourced by the scripts: a private Wine prefix inside the build tree (never ~/.wine), Wine's
# noise silenced, and a persistent wineserver that holds none of our pipes, shut down on exit.
# Without a persistent server every Wine process costs seconds and piped runs can hang.
QUON_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX="$QUON_ROOT/build/wineprefix"
# Tests that register and unregister the DLL run in a prefix of their own, so that they never
# race the tests that rely on the registration of the main prefix.
QUON_REGISTRATION_PREFIX="$QUON_ROOT/build/wineprefix-registration"
export WINEDEBUG=-all
# Wine names files on the Unix side, and reads command lines, in the locale's character set: in a
# UTF-8 locale a file name in any script survives, whatever locale the caller runs in. The
# Windows side keeps its own code page (1252 in a fresh prefix).
export LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe,explorer.exe=d"
unset DISPLAY

quon_stop_wine() {
  local prefix
  for prefix in "$WINEPREFIX" "$QUON_REGISTRATION_PREFIX"; do
    WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX="$prefix" wineserver -w >/dev/null 2>&1 || true
  done
}

quon_start_prefix() {
  mkdir -p "$1"
  WINEPREFIX="$1" wineserver -p </dev/null >/dev/null 2>&1 || true
  # The first client starts Wine's helper processes; they inherit /dev/null, not our pipes.
  WINEPREFIX="$1" wineboot -i </dev/null >/dev/null 2>&1
}

quon_start_wine() {
  trap quon_stop_wine EXIT
  quon_start_prefix "$WINEPREFIX" &
  quon_start_prefix "$QUON_REGISTRATION_PREFIX" &
  wait
}

# A Unix path as Wine's Z: drive names it.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
