#!/usr/bin/env bash
# The packages of an earlier release, made from that release's own tree: its sources exported
# from the checkout's history at the release's commit, both targets built there (at most 8 jobs),
# then its scripts/package. A real earlier package carries that release's type library, which
# the packages of the checkout's version replace.
#   build_release.sh <checkout> <commit> <work>      packages in <work>/package (the tree is
#                                                    removed once they are made)
set -euo pipefail
checkout=$1 commit=$2 work=$3
mkdir -p "$work"
work=$(cd "$work" && pwd)
if ! git -C "$checkout" cat-file -e "$commit^{commit}" 2>/dev/null; then
  echo "build_release: the checkout's history lacks the release commit $commit (a shallow clone?)" >&2
  exit 1
fi
rm -rf "$work/src" "$work/package"
mkdir -p "$work/src"
git -C "$checkout" archive --format=tar "$commit" | tar -x -C "$work/src"
cd "$work/src"
source scripts/wine-env.sh
quon_start_prefix "$WINEPREFIX"
trap 'WINEPREFIX="$WINEPREFIX" wineserver -k >/dev/null 2>&1 || true' EXIT
for target in i686 x86_64; do
  cmake --preset "$target" >"$work/configure-$target.log" 2>&1
  cmake --build --preset "$target" -j 8 \
    --target QuonObjects QuonSock QuonRegistrationRows registration_wix -- --no-print-directory \
    >"$work/build-$target.log" 2>&1 || { cat "$work/build-$target.log" >&2; exit 1; }
done
scripts/package --out "$work/package" >"$work/package.log" 2>&1 || { cat "$work/package.log" >&2; exit 1; }
ls "$work/package"/QuonObjects-*-x64.msi "$work/package"/QuonObjects-*-x86.msi >/dev/null
# The release's tree, builds and prefix (over a gigabyte) are not needed once its packages are.
WINEPREFIX="$WINEPREFIX" wineserver -k >/dev/null 2>&1 || true
WINEPREFIX="$WINEPREFIX" wineserver -w >/dev/null 2>&1 || true
cd "$work"
rm -rf "$work/src"
