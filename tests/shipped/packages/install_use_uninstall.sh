#!/usr/bin/env bash
# One package, the way an administrator and its users meet it, in a private prefix:
#   install with Windows Installer (msiexec /i /qn);
#   script hosts of each bitness the package serves create both objects, take bytes through a
#   file and get an error with its description (tests/shipped/installed_client.vbs);
#   examples/early_bound.cpp (a client of IQuonStream2), built against the installed SDK alone,
#   runs against the installed DLL of each bitness, and so does the 1.0 release's early_bound.cpp
#   (a client of IQuonStream), unchanged, taken from the checkout's history;
#   the classes (both views) are exactly those that regsvr32 of the installed DLLs writes in
#   another prefix made from the same template (the 32-bit DLL first, then the 64-bit one);
#   uninstall (msiexec /x /qn) leaves every file, folder, key and value as it was before.
#   install_use_uninstall.sh <x86|x64> <templates> <packages> <work> <checkout> <1.0 commit>
set -euo pipefail
arch=$1 templates=$2 packages=$3 work=$4 checkout=$5 release_1_0=$6
source "$(dirname "$0")/package_prefix.sh"
client="$here/../installed_client.vbs"

msi=$(ls "$packages"/QuonObjects-*-"$arch".msi)
mkdir -p "$work"
work=$(cd "$work" && pwd)
installed=$work/installed
reference=$work/regsvr32
if [ "$arch" = x86 ]; then
  prefix_from "$templates/win32" "$installed" &
  prefix_from "$templates/win32" "$reference" &
  wait
  # On 32-bit Windows the 32-bit DLL lives in Program Files.
  hosts=("$WINE32:Program Files:i686")
  msiexec_loader=$WINE32
else
  prefix_from "$templates/win64" "$installed" &
  prefix_from "$templates/win64" "$reference" &
  wait
  hosts=("$WINE32:Program Files (x86):i686" "$WINE64:Program Files:x86_64")
  msiexec_loader=$WINE64
fi
remember_state "$installed" "$work"

in_prefix "$installed" "$work/install.log" "$msiexec_loader" msiexec /i "$(wine_path "$msi")" /qn
echo "ok: msiexec /i $(basename "$msi")"

failures=0
for host in "${hosts[@]}"; do
  IFS=: read -r loader folder target <<<"$host"
  product="$installed/drive_c/$folder/QuonObjects"
  for file in QuonObjects.dll QuonSock.dll; do
    [ -f "$product/$file" ] || { echo "FAIL: $folder/QuonObjects/$file is not installed" >&2; failures=1; }
  done
  # A script host in its own folder, run from a folder that is not the DLL's either.
  mkdir -p "$work/scratch-$target"
  (cd "$work/scratch-$target" &&
     WINEPREFIX=$installed run_client "$work/client-$target.log" "$loader" "$client" "$work/scratch-$target") ||
    failures=1
done

# The SDK, as installed, is all an early-bound C++ client needs: this version's example and the
# 1.0 release's one, as its users wrote it against IQuonStream.
sdk=$installed/drive_c/Program\ Files/QuonObjects/SDK
git -C "$checkout" show "$release_1_0:examples/early_bound.cpp" >"$work/early_bound_1_0.cpp"
for client in "early_bound:$sdk/examples/early_bound.cpp" "early_bound_1_0:$work/early_bound_1_0.cpp"; do
  name=${client%%:*}
  source_file=${client#*:}
  for host in "${hosts[@]}"; do
    IFS=: read -r loader folder target <<<"$host"
    exe=$work/$name-$target.exe
    if ! "$target-w64-mingw32-g++" -std=c++17 -Wall -Wextra -I "$sdk/include" "$source_file" \
         "$sdk/include/QuonObjects_i.c" -lole32 -loleaut32 -static -o "$exe" >"$work/$name-$target.build.log" 2>&1; then
      echo "FAIL: $name.cpp does not build for $target against the installed SDK" >&2
      cat "$work/$name-$target.build.log" >&2
      failures=1
      continue
    fi
    if in_prefix "$installed" "$work/$name-$target.log" "$loader" "$exe" &&
       grep -qx '0 failed' <(tr -d '\r' <"$work/$name-$target.log"); then
      echo "ok: $name ($target) against the installed DLL"
    else
      echo "FAIL: $name ($target):" >&2
      cat "$work/$name-$target.log" >&2
      failures=1
    fi
  done
done

# The reference: the installed DLLs, copied to the same places, registered with regsvr32.
for host in "${hosts[@]}"; do
  IFS=: read -r loader folder target <<<"$host"
  mkdir -p "$reference/drive_c/$folder/QuonObjects"
  cp "$installed/drive_c/$folder/QuonObjects/"*.dll "$reference/drive_c/$folder/QuonObjects/"
  in_prefix "$reference" "$work/regsvr32-$target.log" "$loader" regsvr32 /s "C:\\$folder\\QuonObjects\\QuonObjects.dll"
done
class_lines "$installed" >"$work/classes.installed"
class_lines "$reference" >"$work/classes.regsvr32"
expect_same "the installed classes are those regsvr32 writes" "$work/classes.regsvr32" "$work/classes.installed" ||
  failures=1
grep -q 'Quon.QuonStream' "$work/classes.installed" || { echo "FAIL: nothing registered" >&2; failures=1; }

in_prefix "$installed" "$work/uninstall.log" "$msiexec_loader" msiexec /x "$(wine_path "$msi")" /qn
echo "ok: msiexec /x $(basename "$msi")"
expect_state_as_remembered "$installed" "$work" || failures=1

[ $failures -eq 0 ] && rm -rf "$installed" "$reference"
exit $failures
