#!/usr/bin/env bash
# The libraries the Windows client links (Qt 6.4 Core/Gui/Widgets/Network/Test/Concurrent with the
# windows platform plug-in, Qt Multimedia with Media Foundation, QCoro, QtKeychain, SQLite,
# libjpeg-turbo, nlohmann-json, OpenSSL's libcrypto, ZXing-cpp, GoogleTest) for x86_64 Windows with
# mingw-w64 (POSIX threads), once per machine: unpacked from the prebuilt SDK when its tarball is the
# pinned one and the recipe (scripts/windows-sdk-recipe.sh) is the one it was built from, else built
# from Debian's own source packages.
#
# Usage: scripts/windows-sdk.sh
#   VEXA_SDK_PREBUILT   folder holding the prebuilt SDK tarball (default ../shared/windows/sdk beside
#                       the source tree); VEXA_SDK_PREBUILT=none always builds from source
#   VEXA_ZXING_SOURCE   ZXing-cpp v1.4.0 release source (.tar.xz/.tar.gz); required for a build from
#                       source, checked by SHA-256
#   VEXA_SDK_CACHE      cache root (default /var/cache/vexa-windows-sdk when writable,
#                       else ${XDG_CACHE_HOME:-~/.cache}/vexa-windows-sdk)
#   J                   parallel jobs (default 2)
# The SDK lands in <cache>/<key>/sysroot; a finished SDK is reused as it is. build/windows-sdk in
# the source tree points at it (the mingw preset reads it there). The console says which path was
# taken, and each step how long it took.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
recipe="$root/scripts/windows-sdk-recipe.sh"
J=${J:-2}
NICE=(nice -n 15)
ZXING_SHA256=006c44d0759ac8dc9d8c33402326730a0b7a93fd981207e560aada8ca103942e

# The prebuilt SDK: the tarball's SHA-256, the hash of the recipe that built it (first 16 hex digits
# of the recipe file's SHA-256), its folder in the tarball, and the paths of the machine it was built
# on. Whoever changes the recipe in a way that changes the SDK replaces these with a new tarball's, or
# leaves the old ones to go unused: a different recipe hash means a build from source.
PREBUILT_SHA256=63fd1de2066e76d40d4c0daa006dd97ed9991d9702a827e2d18d83a8c37b7c3c
PREBUILT_RECIPE=ad48d0685bffbc5b
PREBUILT_KEY=92d1432960e783c9
PREBUILT_BUILT_ROOT=/var/cache/vexa-windows-sdk
PREBUILT_WORK_SYSROOT=/var/cache/vexa-windows-sdk/work-edb3097a1c69dab9/sysroot
# Host tools it was built with (mingw-w64 g++, Qt's host tools); others only earn a warning.
PREBUILT_TOOLS="12-posix 6.4.2+dfsg-10"

say() { echo "[windows-sdk] $*"; }
die() {
  echo "[windows-sdk] error: $*" >&2
  exit 1
}
step() {
  local name=$1 t0
  shift
  if [ -e "$WORK/done.$name" ]; then
    say "$name: already built"
    return
  fi
  say "$name ..."
  t0=$(date +%s)
  "$@" || die "$name failed (log in $WORK/logs/$name.log)"
  touch "$WORK/done.$name"
  say "STEP $name $(($(date +%s) - t0))s"
}
T0=$(date +%s)

# --- where the cache lives ---------------------------------------------------------------------
if [ -n "${VEXA_SDK_CACHE:-}" ]; then
  CACHE=$VEXA_SDK_CACHE
elif mkdir -p /var/cache/vexa-windows-sdk 2>/dev/null && [ -w /var/cache/vexa-windows-sdk ]; then
  CACHE=/var/cache/vexa-windows-sdk
else
  CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/vexa-windows-sdk
fi
mkdir -p "$CACHE/sources"
CACHE=$(realpath "$CACHE")
SRC=$CACHE/sources

# --- host tools --------------------------------------------------------------------------------
host_tools=(x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres dpkg-source apt-get cmake ninja tclsh
  /usr/lib/qt6/libexec/moc /usr/lib/qt6/bin/qsb)
for t in "${host_tools[@]}"; do
  command -v "$t" >/dev/null 2>&1 || die "missing host tool $t; install them with: bash scripts/deps.sh windows"
done

# ZXing-cpp is not on the Debian mirror: a build from source takes it from the caller.
need_zxing() {
  [ -n "${VEXA_ZXING_SOURCE:-}" ] ||
    die "set VEXA_ZXING_SOURCE to ZXing-cpp's v1.4.0 release source (zxing-cpp-1.4.0.tar.xz, SHA-256 $ZXING_SHA256)"
  [ -f "$VEXA_ZXING_SOURCE" ] || die "VEXA_ZXING_SOURCE=$VEXA_ZXING_SOURCE does not exist"
  zxing_sum=$(sha256sum "$VEXA_ZXING_SOURCE" | cut -d' ' -f1)
  [ "$zxing_sum" = "$ZXING_SHA256" ] ||
    die "$VEXA_ZXING_SOURCE has SHA-256 $zxing_sum, expected $ZXING_SHA256 (ZXing-cpp v1.4.0)"
}

# --- Debian source packages through a private apt configuration (the system's stays untouched) ---
fetch_sources() {
  local A=$SRC/apt k=/usr/share/keyrings/debian-archive-keyring.gpg main sec
  mkdir -p "$A/lists/partial" "$A/cache/archives/partial" "$A/empty.d"
  main=$(awk '/^URIs:/ && $2 !~ /security/ {print $2; exit}' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
  [ -n "$main" ] || main=$(awk '/^deb / && $0 !~ /security/ {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
  sec=$(awk '/^URIs:/ && $2 ~ /security/ {print $2; exit}' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
  [ -n "$main" ] || die "no Debian mirror found in the system's apt sources"
  cat >"$A/sources.list" <<EOF
deb-src [signed-by=$k] $main bookworm main
deb-src [signed-by=$k] ${sec:-${main%/}-security} bookworm-security main
deb-src [signed-by=$k] $main trixie main
EOF
  printf 'Dir::Etc::SourceList "%s/sources.list";\nDir::Etc::SourceParts "%s/empty.d";\nDir::State::Lists "%s/lists";\nDir::Cache "%s/cache";\n' \
    "$A" "$A" "$A" "$A" >"$A/apt.conf"
  APT_CONFIG=$A/apt.conf apt-get update -qq || die "apt-get update over $main failed"
  local entry pkg suites suite got ver
  : >"$SRC/versions"
  for entry in "${SOURCES[@]}"; do
    pkg=${entry%%:*}
    suites=${entry#*:}
    got=""
    for suite in ${suites//,/ }; do
      ver=$(APT_CONFIG=$A/apt.conf apt-get source --print-uris --only-source "$pkg/$suite" 2>/dev/null |
        awk -v p="$pkg" '$2 ~ "^"p"_.*\\.dsc$" {sub("^"p"_", "", $2); sub("\\.dsc$", "", $2); print $2; exit}')
      [ -n "$ver" ] || continue
      # Some files of a source package may be missing on the mirror: the orig tarball is what counts.
      (cd "$SRC" && APT_CONFIG=$A/apt.conf apt-get source --download-only --only-source "$pkg/$suite" >/dev/null 2>&1) || true
      if compgen -G "$SRC/${pkg}_${ver%-*}.orig.tar.*" >/dev/null || compgen -G "$SRC/${pkg}_${ver}.tar.*" >/dev/null; then
        got=$ver
        break
      fi
      say "note: $pkg $ver ($suite) is not complete on the mirror"
    done
    [ -n "$got" ] || die "no source of $pkg could be had from $main (suites: $suites)"
    echo "$pkg $got" >>"$SRC/versions"
  done
}

# shellcheck source=windows-sdk-recipe.sh
source "$recipe"
recipe_hash=$(sha256sum "$recipe" | cut -c1-16)
tools="$(x86_64-w64-mingw32-g++-posix -dumpfullversion) $(dpkg-query -W -f='${Version}' qt6-base-dev-tools)"
mkdir -p "$root/build"

# --- the prebuilt SDK ----------------------------------------------------------------------------
# Text files inside it name the folders it was built in; they are pointed at where it now lives.
relocate() {
  local to=$1 files
  mapfile -t files < <(grep -rlI -e "$PREBUILT_BUILT_ROOT" "$to" || true)
  [ ${#files[@]} -eq 0 ] || sed -i -e "s|$PREBUILT_WORK_SYSROOT|$to|g" \
    -e "s|$PREBUILT_BUILT_ROOT/$PREBUILT_KEY/sysroot|$to|g" "${files[@]}"
  say "relocated ${#files[@]} text files to $to"
}

prebuilt() {
  local dir=${VEXA_SDK_PREBUILT:-$root/../shared/windows/sdk} tarball sum sdk=$CACHE/$PREBUILT_KEY t0
  if [ "${VEXA_SDK_PREBUILT:-}" = none ]; then
    say "prebuilt SDK: not wanted (VEXA_SDK_PREBUILT=none)"
    return 1
  fi
  if [ "$recipe_hash" != "$PREBUILT_RECIPE" ]; then
    say "prebuilt SDK: made by another recipe ($PREBUILT_RECIPE, this one is $recipe_hash)"
    return 1
  fi
  if [ -e "$sdk/complete" ] && [ "$(cat "$sdk/prebuilt" 2>/dev/null)" = "$PREBUILT_SHA256" ]; then
    ln -sfn "$sdk/sysroot" "$root/build/windows-sdk"
    say "cached prebuilt SDK $sdk/sysroot ($(du -sh "$sdk/sysroot" | cut -f1)); TOTAL $(($(date +%s) - T0))s"
    return 0
  fi
  tarball=$dir/vexa-windows-sdk-$PREBUILT_KEY.tar.xz
  if [ ! -f "$tarball" ]; then
    say "prebuilt SDK: no $tarball"
    return 1
  fi
  t0=$(date +%s)
  sum=$(sha256sum "$tarball" | cut -d' ' -f1)
  if [ "$sum" != "$PREBUILT_SHA256" ]; then
    say "prebuilt SDK: $tarball has SHA-256 $sum, pinned is $PREBUILT_SHA256"
    return 1
  fi
  [ "$tools" = "$PREBUILT_TOOLS" ] ||
    say "warning: the prebuilt SDK was built with the host tools $PREBUILT_TOOLS, this machine has $tools"
  say "prebuilt SDK: unpacking $tarball (SHA-256 as pinned, recipe $recipe_hash)"
  rm -rf "$sdk" "$CACHE/unpack-$PREBUILT_KEY"
  mkdir -p "$CACHE/unpack-$PREBUILT_KEY"
  tar xf "$tarball" -C "$CACHE/unpack-$PREBUILT_KEY"
  [ -e "$CACHE/unpack-$PREBUILT_KEY/$PREBUILT_KEY/complete" ] || die "$tarball holds no complete SDK $PREBUILT_KEY"
  mv "$CACHE/unpack-$PREBUILT_KEY/$PREBUILT_KEY" "$sdk"
  rmdir "$CACHE/unpack-$PREBUILT_KEY"
  relocate "$sdk/sysroot"
  echo "$PREBUILT_SHA256" >"$sdk/prebuilt"
  ln -sfn "$sdk/sysroot" "$root/build/windows-sdk"
  say "STEP prebuilt $(($(date +%s) - t0))s"
  say "prebuilt SDK $sdk/sysroot ($(du -sh "$sdk/sysroot" | cut -f1)); sources: $(tr '\n' ' ' <"$sdk/sysroot/versions.txt")"
  say "TOTAL $(($(date +%s) - T0))s"
}

if prebuilt; then
  exit 0
fi

# --- from source ---------------------------------------------------------------------------------
say "building from source"
need_zxing
t0=$(date +%s)
fetch_sources
say "STEP fetch-sources $(($(date +%s) - t0))s"
say "sources: $(tr '\n' ' ' <"$SRC/versions")"

# The SDK's key: the recipe, the source versions, the ZXing-cpp release and the host tools.
# An interrupted build resumes in a work folder keyed by the sources alone and moves its result in place.
srckey=$( (
  cat "$SRC/versions"
  echo "$ZXING_SHA256"
  x86_64-w64-mingw32-g++-posix -dumpfullversion
  dpkg-query -W -f='${Version}\n' qt6-base-dev-tools
) | sha256sum | cut -c1-16)
KEY=$( (
  cat "$recipe"
  echo "$srckey"
) | sha256sum | cut -c1-16)
SDK=$CACHE/$KEY
WORK=$CACHE/work-$srckey
P=$WORK/sysroot
if [ -e "$SDK/complete" ]; then
  ln -sfn "$SDK/sysroot" "$root/build/windows-sdk"
  say "cached SDK $SDK/sysroot ($(du -sh "$SDK/sysroot" | cut -f1)); TOTAL $(($(date +%s) - T0))s"
  exit 0
fi
say "building the SDK $KEY in $WORK (an interrupted build resumes there)"
mkdir -p "$WORK/logs" "$WORK/build" "$WORK/src" "$WORK/shims" "$P"
B=$WORK/build
U=$WORK/src

build_sdk

cp "$SRC/versions" "$P/versions.txt"
rm -rf "$SDK" && mkdir -p "$SDK" && mv "$P" "$SDK/sysroot"
P=$SDK/sysroot
toolchain
touch "$SDK/complete"
rm -rf "$WORK"
ln -sfn "$P" "$root/build/windows-sdk"
say "TOTAL $(($(date +%s) - T0))s; SDK $P ($(du -sh "$P" | cut -f1))"
