#!/usr/bin/env bash
# Packs the cross-built Windows program into an MSI with wixl (per machine, under Program Files,
# with a Start-menu shortcut). Run by the `msi` target of the mingw build.
# Usage: scripts/windows-package.sh <build dir> <product .wxs> <output .msi> [<version>]
# With a version, the same program is packed as that version under a product code of its own: the
# "newer build" that the upgrade test installs over the build's own MSI.
set -euo pipefail
[ $# -eq 3 ] || [ $# -eq 4 ] || {
  echo "usage: $0 <build dir> <product .wxs> <output .msi> [<version>]" >&2
  exit 2
}
build=$(realpath "$1")
wxs=$(realpath "$2")
msi=$(realpath -m "$3")
version=${4:-}
for tool in wixl wixl-heat cmake; do
  command -v "$tool" >/dev/null || {
    echo "[windows-package] missing $tool; install it with: bash scripts/deps.sh windows" >&2
    exit 1
  }
done

stage=$build/msi-stage
rm -rf "$stage"
cmake --install "$build" --prefix "$stage" >/dev/null
[ -f "$stage/vexa_client.exe" ] || {
  echo "[windows-package] $stage has no vexa_client.exe after cmake --install" >&2
  exit 1
}

# One component per file under INSTALLDIR, in a stable order; wixl-heat wraps the files at the top
# in a directory named "." that the installer must not create.
files=$build/packaging/files.wxs
mkdir -p "$(dirname "$files")"
cd "$build"
find msi-stage -type f | LC_ALL=C sort |
  wixl-heat -p msi-stage/ --directory-ref INSTALLDIR --component-group ProgramFiles --var var.StageDir --win64 |
  awk '/<Directory [^>]*Name="\.">/ {top = 1; next} top && /^ *<\/Directory>/ {top = 0; next} {print}' >"$files"
if [ -n "$version" ]; then
  product=$build/packaging/product-$version.wxs
  sed -E -e '/<Product /s/ Id="[^"]*"/ Id="*"/' -e '/<Product /,/>/s/ Version="[^"]*"/ Version="'"$version"'"/' \
    "$wxs" >"$product"
  wxs=$product
fi
wixl --arch x64 -D StageDir=msi-stage -D Win64=yes -o "$msi" "$wxs" "$files"
echo "[windows-package] $msi ($(du -h "$msi" | cut -f1); installed size $(du -sh "$stage" | cut -f1))"
