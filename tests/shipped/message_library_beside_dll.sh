#!/usr/bin/env bash
# The DLL and QuonSock.dll copied together into a folder that is neither the script host's nor
# the current one, registered there with regsvr32: a script client gets the error descriptions.
#   message_library_beside_dll.sh <loader> <prefix> <QuonObjects.dll> <QuonSock.dll> <work dir>
set -euo pipefail
loader=$1 prefix=$2 dll=$3 sock=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_calls.sh"
export WINEPREFIX=$prefix
unset WINEPATH

rm -rf "$work"
folder="$work/Shipped Folder"
mkdir -p "$folder" "$work/elsewhere"
cp "$dll" "$sock" "$folder/"
trap 'wine_call "$work/unregister.log" "$loader" regsvr32 /s /u "$(wine_path "$folder/QuonObjects.dll")" || true' EXIT
wine_call "$work/register.log" "$loader" regsvr32 /s "$(wine_path "$folder/QuonObjects.dll")"
(cd "$work/elsewhere" && run_client "$work/client.log" "$loader" "$here/installed_client.vbs" "$work/elsewhere")
