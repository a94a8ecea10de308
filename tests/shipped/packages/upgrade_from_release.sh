#!/usr/bin/env bash
# Upgrading a real earlier release (its own packages, with its own type library version), in a
# 64-bit prefix, for each package of the checkout's version:
#   the earlier package installs and registers its type library version;
#   the package of this version installs over it: one product left (this one), no key of the
#   earlier type library version left behind, this version's present, each interface described
#   by this version;
#   uninstalling leaves the registry and drive C: as they were before it all.
#   upgrade_from_release.sh <templates> <earlier packages> <packages> <earlier version> <work>
set -euo pipefail
templates=$1 earlier=$2 packages=$3 earlier_version=$4 work=$5
source "$(dirname "$0")/package_prefix.sh"
libid='{D326D773-77B3-4E4B-8EE4-B49F71A23383}'
# IQuonStream, IQuonStreams, IQuonStream2
interfaces='\{(9DBD9197-4AE8-4E50-ADE0-115EC2156886|CA4A3EC8-BDBD-4A2E-B05F-31DFCEF39600|5141D2D3-F15C-476D-AD26-93A4312A0D9F)\}'
version_of() { msiinfo export "$1" Property | tr -d '\r' | sed -n 's/^ProductVersion\t//p'; }
mkdir -p "$work"
work=$(cd "$work" && pwd)

# typelib_versions <prefix>: the versions registered under the library's key, in both views.
typelib_versions() {
  registry_lines "$1" |
    sed -n 's/^system\.reg \[Software\\\\Classes\\\\\(Wow6432Node\\\\\)\{0,1\}Typelib\\\\'"$libid"'\\\\\([0-9.]*\)\]$/\2/Ip' |
    LC_ALL=C sort -u
}
# interface_versions <prefix>: the type library versions that the library's interfaces' keys name.
interface_versions() {
  registry_lines "$1" | grep -iE '^system\.reg \[Software\\\\Classes\\\\(Wow6432Node\\\\)?Interface\\\\'"$interfaces"'\\\\TypeLib\] "Version"=' |
    sed 's/.*"Version"="\([^"]*\)"$/\1/' | LC_ALL=C sort -u
}

failures=0
for arch in x64 x86; do
  old_msi=$(ls "$earlier"/QuonObjects-*-"$arch".msi)
  new_msi=$(ls "$packages"/QuonObjects-*-"$arch".msi)
  new_version=$(version_of "$new_msi")
  major_minor=${new_version%.*.*}
  prefix=$work/prefix-$arch
  prefix_from "$templates/win64" "$prefix"
  remember_state "$prefix" "$work"
  loader=$WINE64  # the 64-bit msiexec installs either package

  in_prefix "$prefix" "$work/install-earlier-$arch.log" "$loader" msiexec /i "$(wine_path "$old_msi")" /qn
  [ "$(version_of "$old_msi")" = "$earlier_version" ] ||
    { echo "FAIL: $arch: the earlier package is version $(version_of "$old_msi")" >&2; failures=1; }
  if [ "$(typelib_versions "$prefix")" = "${earlier_version%.*.*}" ]; then
    echo "ok: $arch: the earlier package registers type library ${earlier_version%.*.*}"
  else
    echo "FAIL: $arch: after the earlier package the type library versions are: $(typelib_versions "$prefix" | tr '\n' ' ')" >&2
    failures=1
  fi

  in_prefix "$prefix" "$work/install-$arch.log" "$loader" msiexec /i "$(wine_path "$new_msi")" /qn
  printf '%s %s\n' "$(product_code_of "$new_msi")" "$new_version" >"$work/products.expected"
  products_of "$prefix" >"$work/products.$arch"
  expect_same "$arch: one product after the upgrade, $(basename "$new_msi")" \
    "$work/products.expected" "$work/products.$arch" || failures=1
  if [ "$(typelib_versions "$prefix")" = "$major_minor" ] && [ "$(interface_versions "$prefix")" = "$major_minor" ]; then
    echo "ok: $arch: only type library $major_minor is registered, and every interface names it"
  else
    echo "FAIL: $arch: after the upgrade the type library versions are: $(typelib_versions "$prefix" | tr '\n' ' ')," \
         "the interfaces name: $(interface_versions "$prefix" | tr '\n' ' ')" >&2
    failures=1
  fi

  in_prefix "$prefix" "$work/uninstall-$arch.log" "$loader" msiexec /x "$(wine_path "$new_msi")" /qn
  expect_state_as_remembered "$prefix" "$work" || failures=1
  [ $failures -eq 0 ] && rm -rf "$prefix"
done
exit $failures
