# Sourced by the package tests: private prefixes made from the templates, Windows Installer and
# regsvr32 runs in them, and what the registry and drive C: hold, as sorted lines of text.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../wine_calls.sh"
WINE32=/usr/lib/wine/wine
WINE64=/usr/lib/wine/wine64

# prefix_from <template> <prefix>: a copy of a template prefix (cp -a: Wine rewrites the registry
# files in place, so the template must not share them).
prefix_from() {
  rm -rf "$2"
  cp -a "$1" "$2"
}

# in_prefix <prefix> <log> <command...>: one Wine command in that prefix, then the prefix's server
# is waited for, so that the registry files hold what the command wrote.
in_prefix() {
  local prefix=$1 log=$2
  shift 2
  local rc=0
  WINEPREFIX=$prefix wine_call "$log" "$@" || rc=$?
  WINEPREFIX=$prefix timeout 60 wineserver -w </dev/null >/dev/null 2>&1 || true
  return $rc
}

# registry_lines <prefix>: every key and value of the machine and user registry, one per line,
# "<file> [<key>] <value>", without Wine's time stamps, sorted. Left out: the display adapter and
# monitor device classes, which Wine's display driver rewrites (with a time stamp) whenever a
# program starts one.
registry_lines() {
  local f
  for f in system.reg user.reg userdef.reg; do
    awk -v file="$f" '
      /^\[/ { key = $0; sub(/\] [0-9]+$/, "]", key); print file " " key; next }
      /^#/ || /^$/ || /^WINE REGISTRY/ || /^;;/ { next }
      { print file " " key " " $0 }' "$1/$f"
  done | grep -vE '^system\.reg \[System\\\\CurrentControlSet\\\\Control\\\\Class\\\\\{4D36E96[8E]-E325-11CE-BFC1-08002BE10318\}' |
    LC_ALL=C sort
}

# class_lines <prefix>: the classes of both views (HKLM and HKCU Software\Classes, the 32-bit view
# under Wow6432Node), without Windows Installer's own product store beneath them.
class_lines() {
  registry_lines "$1" | grep -E '^(system|user)\.reg \[Software\\\\Classes\\\\' |
    grep -vE '^[a-z.]+ \[Software\\\\Classes\\\\Installer(\\\\|\])' || true
}

# file_lines <prefix>: every file and folder on drive C:.
file_lines() {
  (cd "$1/drive_c" && find . -printf '%y %p\n' | LC_ALL=C sort)
}

# Windows Installer's own stores, which it makes on first use and keeps as empty keys and an
# empty folder, as Windows ships them: lines of these keys that carry no value are not leftovers
# of a package.
installer_store_key='^system\.reg \[(Software\\\\Classes\\\\Installer|Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Installer)(\\\\[^]]*)?\]$'

# expect_same <what> <expected file> <actual file> [<ignored lines regex>]: fails with the
# difference when the two differ (beyond the lines the regex matches that the second adds).
expect_same() {
  local what=$1 expected=$2 actual=$3 ignored=${4:-}
  local difference
  difference=$(diff "$expected" "$actual" | grep -E '^[<>]' || true)
  if [ -n "$ignored" ]; then
    difference=$(printf '%s\n' "$difference" | grep -vE "^> (${ignored#^})" | sed '/^$/d' || true)
  fi
  if [ -n "$difference" ]; then
    echo "FAIL: $what (< expected, > actual):" >&2
    printf '%s\n' "$difference" | head -n 60 >&2
    return 1
  fi
  echo "ok: $what"
}

# remember_state <prefix> <work> and expect_state_as_remembered <prefix> <work>: the registry and
# drive C: before an installation, and after its uninstallation the same (but for Windows
# Installer's own empty stores).
remember_state() {
  registry_lines "$1" >"$2/registry.before"
  file_lines "$1" >"$2/files.before"
}
expect_state_as_remembered() {
  registry_lines "$1" >"$2/registry.after"
  file_lines "$1" >"$2/files.after"
  local rc=0
  expect_same "uninstall leaves the registry as it was" "$2/registry.before" "$2/registry.after" \
    "$installer_store_key" || rc=1
  expect_same "uninstall leaves drive C: as it was" "$2/files.before" "$2/files.after" \
    '^d \./windows/Installer$' || rc=1
  return $rc
}

# products_of <prefix>: "<product code> <version>" of each QuonObjects product Windows Installer
# has registered (a 32-bit package's in the 32-bit view of the machine's software key).
products_of() {
  registry_lines "$1" | awk '
    index($0, "system.reg [Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\{") == 1 ||
    index($0, "system.reg [Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\{") == 1 {
      match($0, /\{[0-9A-Fa-f-]+\}\]/)
      code = substr($0, RSTART, RLENGTH - 1)
      if (index($0, "] \"DisplayName\"=\"QuonObjects\"") > 0) named[code] = 1
      if (match($0, /\] "DisplayVersion"="[^"]*"$/) > 0) {
        v = substr($0, RSTART, RLENGTH)
        sub(/^\] "DisplayVersion"="/, "", v)
        sub(/"$/, "", v)
        version[code] = v
      }
    }
    END { for (c in named) print c " " version[c] }' | LC_ALL=C sort
}

# product_code_of <msi>
product_code_of() {
  msiinfo export "$1" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p'
}
