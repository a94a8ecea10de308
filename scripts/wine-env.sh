# Sourced by the scripts: a private Wine prefix inside the build tree (never ~/.wine), Wine's
# noise silenced, and a persistent wineserver that holds none of our pipes, shut down on exit.
# Without a persistent server every Wine process costs seconds and piped runs can hang.
QUON_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX="$QUON_ROOT/build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe,explorer.exe=d"
unset DISPLAY

quon_stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
}

quon_start_wine() {
  mkdir -p "$WINEPREFIX"
  trap quon_stop_wine EXIT
  wineserver -p </dev/null >/dev/null 2>&1 || true
  # The first client starts Wine's helper processes; they inherit /dev/null, not our pipes.
  wineboot -i </dev/null >/dev/null 2>&1
}
