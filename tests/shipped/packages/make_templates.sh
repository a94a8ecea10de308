#!/usr/bin/env bash
# The prefixes the package tests copy: a 32-bit Windows (win32) and a 64-bit one with both
# bitnesses (win64). Each has run the script hosts once, which register their own type library
# on first use, so that what a test finds changed in a copy was changed by the test.
#   make_templates.sh <templates>
set -euo pipefail
source "$(dirname "$0")/package_prefix.sh"
mkdir -p "$1"
templates=$(cd "$1" && pwd)
make_template() {
  local prefix=$templates/$1
  rm -rf "$prefix"
  mkdir -p "$prefix"
  WINEARCH=$1 in_prefix "$prefix" "$templates/$1-boot.log" wineboot -i
  in_prefix "$prefix" "$templates/$1-cscript32.log" "$WINE32" cscript //nologo "$(wine_path "$empty")"
  if [ "$1" = win64 ]; then
    in_prefix "$prefix" "$templates/$1-cscript64.log" "$WINE64" cscript //nologo "$(wine_path "$empty")"
  fi
}
mkdir -p "$templates"
empty=$templates/empty.vbs
: >"$empty"
make_template win32 &
win32=$!
make_template win64 &
win64=$!
wait $win32
wait $win64
