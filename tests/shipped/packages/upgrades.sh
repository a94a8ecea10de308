#!/usr/bin/env bash
# Installing over an installation, with the x64 package in a 64-bit prefix:
#   the same package twice, then a package of the same version built apart from it (another
#   product code), then a newer version: each leaves one product registered (the last one) and
#   the classes exactly as after the first installation;
#   an older version over the newer one is refused and changes nothing;
#   the x86 package of the newer version replaces the x64 one (both are one product);
#   uninstalling it leaves the registry and drive C: as they were before it all.
#   upgrades.sh <templates> <packages> <same version rebuilt> <newer version> <work>
set -euo pipefail
templates=$1 packages=$2 rebuilt=$3 newer=$4 work=$5
source "$(dirname "$0")/package_prefix.sh"

first=$(ls "$packages"/QuonObjects-*-x64.msi)
again=$(ls "$rebuilt"/QuonObjects-*-x64.msi)
next=$(ls "$newer"/QuonObjects-*-x64.msi)
next32=$(ls "$newer"/QuonObjects-*-x86.msi)
version_of() { msiinfo export "$1" Property | tr -d '\r' | sed -n 's/^ProductVersion\t//p'; }
mkdir -p "$work"
work=$(cd "$work" && pwd)
prefix=$work/prefix
prefix_from "$templates/win64" "$prefix"
remember_state "$prefix" "$work"

failures=0
# expect_products <step> <msi>: the one product registered is that package's.
expect_products() {
  products_of "$prefix" >"$work/products.$1"
  printf '%s %s\n' "$(product_code_of "$2")" "$(version_of "$2")" >"$work/products.expected"
  expect_same "$1: one product, $(basename "$2")" "$work/products.expected" "$work/products.$1" ||
    failures=1
}
install() {
  in_prefix "$prefix" "$work/install-$1.log" "$WINE64" msiexec /i "$(wine_path "$2")" /qn
}

install first "$first"
expect_products first "$first"
class_lines "$prefix" >"$work/classes.first"

install twice "$first"
expect_products twice "$first"
class_lines "$prefix" >"$work/classes.twice"
expect_same "twice: the classes of one installation" "$work/classes.first" "$work/classes.twice" || failures=1

install rebuilt "$again"
expect_products rebuilt "$again"
class_lines "$prefix" >"$work/classes.rebuilt"
expect_same "rebuilt: the classes of one installation" "$work/classes.first" "$work/classes.rebuilt" || failures=1

install newer "$next"
expect_products newer "$next"
class_lines "$prefix" >"$work/classes.newer"
expect_same "newer: the classes of one installation" "$work/classes.first" "$work/classes.newer" || failures=1

if install older "$first" 2>/dev/null; then
  echo "FAIL: the older package installed over the newer one" >&2
  failures=1
else
  echo "ok: the older package is refused over the newer one"
fi
expect_products older "$next"
class_lines "$prefix" >"$work/classes.older"
expect_same "older refused: the classes unchanged" "$work/classes.first" "$work/classes.older" || failures=1

install other-architecture "$next32"
expect_products other-architecture "$next32"
grep -q 'Wow6432Node\\\\CLSID\\\\{A8C93AC9-819F-4E7B-B2B4-AA5CBD5931CD}\\\\InprocServer32\] @="C:\\\\Program Files (x86)' \
  <(class_lines "$prefix") && ! class_lines "$prefix" | grep -q '\[Software\\\\Classes\\\\CLSID\\\\{A8C93AC9' && \
  echo "ok: other architecture: the 32-bit registration alone" ||
  { echo "FAIL: other architecture: not the 32-bit registration alone" >&2; failures=1; }

in_prefix "$prefix" "$work/uninstall.log" "$WINE64" msiexec /x "$(wine_path "$next32")" /qn
expect_state_as_remembered "$prefix" "$work" || failures=1

[ $failures -eq 0 ] && rm -rf "$prefix"
exit $failures
