#!/usr/bin/env bash
# Builds the libraries the Windows client links (Qt 6.4 Core/Gui/Widgets/Network/Test/Concurrent with
# the windows platform plug-in, Qt Multimedia with Media Foundation, QCoro, QtKeychain, SQLite,
# libjpeg-turbo, nlohmann-json, OpenSSL's libcrypto, ZXing-cpp, GoogleTest) for x86_64 Windows with
# mingw-w64 (POSIX threads), from Debian's own source packages, once per machine.
#
# Usage: scripts/windows-sdk.sh
#   VEXA_ZXING_SOURCE   ZXing-cpp v1.4.0 release source (.tar.xz/.tar.gz); required, checked by SHA-256
#   VEXA_SDK_CACHE      cache root (default /var/cache/vexa-windows-sdk when writable,
#                       else ${XDG_CACHE_HOME:-~/.cache}/vexa-windows-sdk)
#   J                   parallel jobs (default 2)
# The SDK lands in <cache>/<key>/sysroot, <key> being a hash of this script and the source versions;
# a finished SDK is reused as it is. build/windows-sdk in the source tree points at it (the mingw
# preset reads it there). Each step says how long it took.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
self=$(realpath "$0")
J=${J:-2}
NICE=(nice -n 15)
ZXING_SHA256=006c44d0759ac8dc9d8c33402326730a0b7a93fd981207e560aada8ca103942e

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

# --- ZXing-cpp: not on the Debian mirror, given by the caller ------------------------------------
[ -n "${VEXA_ZXING_SOURCE:-}" ] ||
  die "set VEXA_ZXING_SOURCE to ZXing-cpp's v1.4.0 release source (zxing-cpp-1.4.0.tar.xz, SHA-256 $ZXING_SHA256)"
[ -f "$VEXA_ZXING_SOURCE" ] || die "VEXA_ZXING_SOURCE=$VEXA_ZXING_SOURCE does not exist"
zxing_sum=$(sha256sum "$VEXA_ZXING_SOURCE" | cut -d' ' -f1)
[ "$zxing_sum" = "$ZXING_SHA256" ] ||
  die "$VEXA_ZXING_SOURCE has SHA-256 $zxing_sum, expected $ZXING_SHA256 (ZXing-cpp v1.4.0)"

# --- Debian source packages through a private apt configuration (the system's stays untouched) ---
# package:suite[,fallback suite]; the first suite whose source arrives is used.
SOURCES=(qt6-base:bookworm qt6-multimedia:bookworm sqlite3:bookworm libjpeg-turbo:bookworm
  openssl:bookworm-security,bookworm nlohmann-json3:bookworm qcoro:bookworm,trixie qtkeychain:bookworm,trixie)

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

t0=$(date +%s)
fetch_sources
say "STEP fetch-sources $(($(date +%s) - t0))s"
say "sources: $(tr '\n' ' ' <"$SRC/versions")"

# The SDK's key: this script, the source versions, the ZXing-cpp release and the host tools.
# An interrupted build resumes in a work folder keyed by the sources alone and moves its result in place.
srckey=$( (
  cat "$SRC/versions"
  echo "$ZXING_SHA256"
  x86_64-w64-mingw32-g++-posix -dumpfullversion
  dpkg-query -W -f='${Version}\n' qt6-base-dev-tools
) | sha256sum | cut -c1-16)
KEY=$( (
  cat "$self"
  echo "$srckey"
) | sha256sum | cut -c1-16)
SDK=$CACHE/$KEY
WORK=$CACHE/work-$srckey
P=$WORK/sysroot
mkdir -p "$root/build"
if [ -e "$SDK/complete" ]; then
  ln -sfn "$SDK/sysroot" "$root/build/windows-sdk"
  say "cached SDK $SDK/sysroot ($(du -sh "$SDK/sysroot" | cut -f1)); TOTAL $(($(date +%s) - T0))s"
  exit 0
fi
say "building the SDK $KEY in $WORK (an interrupted build resumes there)"
mkdir -p "$WORK/logs" "$WORK/build" "$WORK/src" "$WORK/shims" "$P"
B=$WORK/build
U=$WORK/src

version_of() { awk -v p="$1" '$1 == p {print $2}' "$SRC/versions"; }

# Unpacks a source package with Debian's patches when all its files are there, else its orig tarball.
unpack_one() {
  local pkg=$1 dir=$2 ver dsc orig
  ver=$(version_of "$pkg")
  dsc=$SRC/${pkg}_${ver#*:}.dsc
  rm -rf "${U:?}/$dir"
  if [ -f "$dsc" ] && dpkg-source --no-check -x "$dsc" "$U/$dir" >>"$WORK/logs/unpack.log" 2>&1; then
    return
  fi
  rm -rf "${U:?}/$dir"
  ver=${ver#*:}
  orig=$(compgen -G "$SRC/${pkg}_${ver%-*}.orig.tar.*" | head -1 || true)
  [ -n "$orig" ] || die "no source tarball of $pkg $ver"
  say "note: $pkg unpacked without Debian's patches (its Debian files are not on the mirror)"
  mkdir -p "$U/$dir"
  tar xf "$orig" -C "$U/$dir" --strip-components=1
}

unpack() {
  unpack_one qt6-base qtbase
  unpack_one qt6-multimedia qtmultimedia
  unpack_one sqlite3 sqlite
  unpack_one libjpeg-turbo jpeg
  unpack_one openssl openssl
  unpack_one nlohmann-json3 nlohmann
  unpack_one qcoro qcoro
  unpack_one qtkeychain qtkeychain
  rm -rf "$U/zxing" && mkdir -p "$U/zxing" && tar xf "$VEXA_ZXING_SOURCE" -C "$U/zxing" --strip-components=1
  rm -rf "$U/googletest" && cp -r /usr/src/googletest "$U/googletest"
  # QtKeychain passes MSVC's /utf-8 to every Windows compiler.
  sed -i 's|add_definitions( /utf-8 -DUNICODE )|add_definitions(-DUNICODE)|' "$U/qtkeychain/qtkeychain/CMakeLists.txt"
  # Qt Multimedia includes Windows SDK headers spelled with capitals (and "QUrl.h"); mingw-w64's are lower case.
  local h
  for h in Dbt Functiondiscoverykeys_devpkey InitGuid Mferror Mfidl Mfreadwrite Wmcodecdsp; do
    printf '#pragma once\n#include <%s.h>\n' "$(echo "$h" | tr '[:upper:]' '[:lower:]')" >"$WORK/shims/$h.h"
  done
  printf '#pragma once\n#include <QtCore/qurl.h>\n' >"$WORK/shims/QUrl.h"
}

toolchain() {
  cat >"$P/mingw-posix.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER   /usr/bin/x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER  /usr/bin/x86_64-w64-mingw32-windres)
set(CMAKE_AR     /usr/bin/x86_64-w64-mingw32-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/x86_64-w64-mingw32-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 $P)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
}

COMMON=()
set_common() {
  COMMON=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$P/mingw-posix.cmake" -DCMAKE_INSTALL_PREFIX="$P" -DCMAKE_PREFIX_PATH="$P"
    -DCMAKE_BUILD_TYPE=Release -Wno-dev)
}
QTHOST=(-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
log() { echo "$WORK/logs/$1.log"; }
cmake_project() { # name source-dir [cmake options...]
  local n=$1 s=$2
  shift 2
  rm -rf "${B:?}/$n"
  "${NICE[@]}" cmake -S "$s" -B "$B/$n" "${COMMON[@]}" "$@" >"$(log "$n")" 2>&1 &&
    "${NICE[@]}" ninja -C "$B/$n" -j"$J" >>"$(log "$n")" 2>&1 &&
    cmake --install "$B/$n" >>"$(log "$n")" 2>&1
}

nlohmann() { cmake_project nlohmann "$U/nlohmann" -DJSON_BuildTests=OFF; }

sqlite() {
  # The amalgamation is made by host tools, then compiled once for Windows.
  rm -rf "$B/sqlite" && cp -r "$U/sqlite" "$B/sqlite" && (
    cd "$B/sqlite" && ./configure >"$(log sqlite)" 2>&1 && make sqlite3.c >>"$(log sqlite)" 2>&1 &&
      "${NICE[@]}" x86_64-w64-mingw32-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -c sqlite3.c -o sqlite3.o &&
      x86_64-w64-mingw32-gcc-ar-posix rcs libsqlite3.a sqlite3.o &&
      mkdir -p "$P/lib" "$P/include" && cp libsqlite3.a "$P/lib/" && cp sqlite3.h sqlite3ext.h "$P/include/"
  )
}

jpeg() { cmake_project jpeg "$U/jpeg" -DWITH_SIMD=OFF -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF; }

libcrypto() {
  rm -rf "$B/openssl" && cp -r "$U/openssl" "$B/openssl" && (
    cd "$B/openssl" &&
      ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- CC=gcc-posix CXX=g++-posix AR=gcc-ar-posix \
        RANLIB=gcc-ranlib-posix no-shared no-tests no-module no-engine no-legacy --prefix="$P" --libdir=lib \
        >"$(log libcrypto)" 2>&1 &&
      "${NICE[@]}" make -j"$J" build_generated >>"$(log libcrypto)" 2>&1 &&
      "${NICE[@]}" make -j"$J" libcrypto.a >>"$(log libcrypto)" 2>&1 &&
      mkdir -p "$P/include" "$P/lib" && cp -r include/openssl "$P/include/" && cp libcrypto.a "$P/lib/"
  )
}

zxing() {
  cmake_project zxing "$U/zxing" -DBUILD_SHARED_LIBS=OFF -DBUILD_WRITERS=ON -DBUILD_READERS=ON -DBUILD_EXAMPLES=OFF \
    -DBUILD_BLACKBOX_TESTS=OFF -DBUILD_UNIT_TESTS=OFF -DBUILD_PYTHON_MODULE=OFF -DBUILD_DEPENDENCIES=LOCAL
}

googletest() { cmake_project googletest "$U/googletest" -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF; }

qtbase() {
  rm -rf "$B/qtbase"
  "${NICE[@]}" cmake -S "$U/qtbase" -B "$B/qtbase" "${COMMON[@]}" "${QTHOST[@]}" -DQT_QMAKE_TARGET_MKSPEC=win32-g++ \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF -DFEATURE_pkg_config=OFF \
    -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=ON \
    -DFEATURE_testlib=ON -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF \
    -DFEATURE_directwrite3=OFF -DINPUT_openssl=no -DFEATURE_openssl=OFF -DFEATURE_schannel=ON -DFEATURE_tabletevent=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_doubleconversion=OFF -DFEATURE_zstd=OFF \
    -DFEATURE_brotli=OFF -DFEATURE_libproxy=OFF -DFEATURE_icu=OFF -DFEATURE_fontconfig=OFF -DFEATURE_freetype=OFF \
    >"$(log qtbase)" 2>&1 &&
    "${NICE[@]}" ninja -C "$B/qtbase" -j"$J" >>"$(log qtbase)" 2>&1 && cmake --install "$B/qtbase" >>"$(log qtbase)" 2>&1
}

qtmultimedia() {
  local L=/usr/x86_64-w64-mingw32/lib
  cmake_project qtmultimedia "$U/qtmultimedia" "${QTHOST[@]}" -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="-isystem $WORK/shims" -DFEATURE_ffmpeg=OFF -DFEATURE_spatialaudio=OFF -DFEATURE_wmf=ON \
    -DQt6ShaderTools_DIR=/usr/lib/x86_64-linux-gnu/cmake/Qt6ShaderTools \
    -DQt6ShaderToolsTools_DIR=/usr/lib/x86_64-linux-gnu/cmake/Qt6ShaderToolsTools \
    -DWMF_MF_LIBRARY=$L/libmf.a -DWMF_MFUUID_LIBRARY=$L/libmfuuid.a -DWMF_MFPLAT_LIBRARY=$L/libmfplat.a \
    -DWMF_MFCORE_LIBRARY=$L/libmfcore.a -DWMF_PROPSYS_LIBRARY=$L/libpropsys.a
}

qcoro() {
  cmake_project qcoro "$U/qcoro" -DUSE_QT_VERSION=6 -DBUILD_TESTING=OFF -DQCORO_BUILD_EXAMPLES=OFF \
    -DQCORO_WITH_QTDBUS=OFF -DQCORO_WITH_QTWEBSOCKETS=OFF -DQCORO_WITH_QTQUICK=OFF -DQCORO_WITH_QML=OFF \
    -DQCORO_WITH_QTTEST=OFF
}

qtkeychain() {
  cmake_project qtkeychain "$U/qtkeychain" -DBUILD_WITH_QT6=ON -DBUILD_TRANSLATIONS=OFF -DBUILD_TEST_APPLICATION=OFF
}

# The mingw runtime DLLs the program needs beside it.
runtime() {
  mkdir -p "$P/bin"
  local d
  for d in libstdc++-6.dll libgcc_s_seh-1.dll; do
    cp "$(x86_64-w64-mingw32-g++-posix -print-file-name=$d)" "$P/bin/"
  done
  cp /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$P/bin/"
}

toolchain
set_common
step unpack unpack
# Small libraries first: a missing piece shows before the long Qt build.
step nlohmann nlohmann
step sqlite sqlite
step jpeg jpeg
step libcrypto libcrypto
step zxing zxing
step googletest googletest
step runtime runtime
step qtbase qtbase
step qtmultimedia qtmultimedia
step qcoro qcoro
step qtkeychain qtkeychain

cp "$SRC/versions" "$P/versions.txt"
rm -rf "$SDK" && mkdir -p "$SDK" && mv "$P" "$SDK/sysroot"
P=$SDK/sysroot
toolchain
touch "$SDK/complete"
rm -rf "$WORK"
ln -sfn "$P" "$root/build/windows-sdk"
say "TOTAL $(($(date +%s) - T0))s; SDK $P ($(du -sh "$P" | cut -f1))"
