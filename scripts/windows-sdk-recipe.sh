#!/usr/bin/env bash
# The Windows SDK's recipe: which Debian sources, and how each library is built for x86_64 Windows
# with mingw-w64 (POSIX threads). Sourced by scripts/windows-sdk.sh, which owns the cache, the
# source download and the prebuilt SDK. The SDK's key is a hash of this file (and the source and
# tool versions): whatever changes what gets built belongs here, nothing else does, so that an edit
# here retires a prebuilt SDK made from the old recipe.
# shellcheck shell=bash

# package:suite[,fallback suite]; the first suite whose source arrives is used.
SOURCES=(qt6-base:bookworm qt6-multimedia:bookworm sqlite3:bookworm libjpeg-turbo:bookworm
  openssl:bookworm-security,bookworm nlohmann-json3:bookworm qcoro:bookworm,trixie qtkeychain:bookworm,trixie)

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

build_sdk() {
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
}
