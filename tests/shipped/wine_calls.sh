# Sourced by the tests of the shipped product: Wine calls with their output in a log file (never
# a pipe Wine's helper processes could hold open) and under a time limit.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe,explorer.exe=d"
unset DISPLAY

# A Unix path as Wine's Z: drive names it.
wine_path() { printf 'Z:%s' "$1" | tr / '\\'; }

# wine_call <log> <command...>: runs it, and on failure shows the log and fails.
wine_call() {
  local log=$1
  shift
  if ! timeout 300 "$@" </dev/null >"$log" 2>&1; then
    echo "failed: $* (log $log)" >&2
    cat "$log" >&2
    return 1
  fi
}

# run_client <log> <loader> <script> <args...>: runs a client script under cscript and demands
# its summary line with no failure as the last thing it prints (cscript may die silently and
# still exit 0).
run_client() {
  local log=$1 loader=$2 script=$3
  shift 3
  local args=() a
  for a in "$@"; do args+=("$(wine_path "$a")"); done
  timeout 300 "$loader" cscript //nologo "$(wine_path "$script")" "${args[@]}" </dev/null >"$log" 2>&1 || true
  cat "$log"
  local last
  last=$(tr -d '\r' <"$log" | sed '/^$/d' | tail -n 1)
  if [[ ! $last =~ ^client\ summary:\ [0-9]+\ checks,\ 0\ failures$ ]]; then
    echo "client $(basename "$script") under $loader: no clean summary line; last line: '$last'" >&2
    return 1
  fi
}
