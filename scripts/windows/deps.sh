#!/usr/bin/env bash
# Builds the Windows (x86_64-w64-mingw32) libraries the two programs need, from Debian's source packages:
# qtbase (Core, Gui, Widgets, PrintSupport, Sql with its bundled SQLite, Test; the windows platform
# plugin and the Vista style), OpenSSL 3, libxml2, and GoogleTest from /usr/src/googletest.
# usage: deps.sh DIR   (DIR from windows_deps_dir; everything goes below it, the libraries into
# DIR/prefix; DIR/stamp is written only when all are installed). Each finished step leaves a mark, so
# an interrupted run goes on where it stopped.
set -euo pipefail
source "$(dirname "$0")/common.sh"
dir=$1
mkdir -p "$dir"/{download,src,build,prefix,marks}
prefix=$dir/prefix
triple=x86_64-w64-mingw32
toolchain=$windows_root/cmake/mingw-w64-x86_64.cmake
jobs=${WINDOWS_JOBS:-2}
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime CCACHE_NOHASHDIR=1

step() { # step NAME: runs the function NAME once, timing it into DIR/times.txt
  local name=$1
  [ ! -e "$dir/marks/$name" ] || return 0
  echo "windows deps: $name ..."
  local start=$SECONDS t0 t1
  t0=$(awk '{ print $14 + $15 + $16 + $17 }' /proc/$$/stat)
  "$name"
  t1=$(awk '{ print $14 + $15 + $16 + $17 }' /proc/$$/stat)
  echo "$name: $((SECONDS - start)) s wall, $(((t1 - t0) / $(getconf CLK_TCK))) s CPU" | tee -a "$dir/times.txt"
  touch "$dir/marks/$name"
}

# Each package at the version apt chooses; when a mirror lacks its files (a security update not yet
# there), the next older version apt knows of, said aloud and written to DIR/sources.txt.
fetch() {
  local file name version v
  rm -rf "$dir/download" "$dir/src" && mkdir -p "$dir/download" "$dir/src"
  : >"$dir/sources.txt"
  while read -r file _; do
    name=${file%%_*} version=$(basename "${file#*_}" .dsc)
    for v in $version $(apt-cache showsrc "$name" | sed -n 's/^Version: //p' | sort -rV | awk -v v="$version" 'older; $0 == v { older = 1 }'); do
      if (cd "$dir/download" && apt-get source --download-only -qq "$name=$v" >/dev/null 2>&1); then
        [ "$v" = "$version" ] || echo "windows deps: $name $version cannot be fetched; using $v"
        version=$v
        break
      fi
      v=""
    done
    [ -n "$v" ] || { echo "windows deps: no version of $name can be fetched" >&2; return 1; }
    dpkg-source --no-check -x "$dir/download/${name}_$version.dsc" "$dir/src/$name" >/dev/null
    echo "$name $version" >>"$dir/sources.txt"
  done < <(windows_source_list)
}

# The +dfsg qtbase tarball leaves out Qt's copy of SQLite; the Windows SQLite driver has no system one
# to use, so it gets the amalgamation made from Debian's sqlite3 source (the tool that makes it needs tclsh).
sqlite() {
  local b=$dir/build/sqlite
  rm -rf "$b" && mkdir -p "$b"
  (cd "$b" && "$dir/src/sqlite3/configure" >configure.log && make -j"$jobs" sqlite3.c >make.log)
  mkdir -p "$dir/src/qt6-base/src/3rdparty/sqlite"
  cp "$b/sqlite3.c" "$b/sqlite3.h" "$dir/src/qt6-base/src/3rdparty/sqlite/"
}

# Qt 6.4.2 builds its DirectWrite font engine only with Direct2D, but the Windows print engine uses it
# with DirectWrite alone; with Direct2D off no font engine of that kind exists, so those branches go too.
qt_fixes() {
  local file=$dir/src/qt6-base/src/printsupport/platform/windows/qprintengine_win.cpp
  sed -i 's/^#if QT_CONFIG(directwrite)$/#if QT_CONFIG(directwrite) \&\& QT_CONFIG(direct2d)/' "$file"
  [ "$(grep -c '^#if QT_CONFIG(directwrite) && QT_CONFIG(direct2d)$' "$file")" = 3 ]
}

qt_configure() {
  # OpenGL off as configure -no-opengl does it (INPUT_opengl), which also turns off dynamic GL.
  # Direct2D off: its font database is built only with Direct2D, so DirectWrite 3 goes off with it.
  # Tablet events off: their Windows support needs wintab.h, which neither the +dfsg tarball nor
  # MinGW-w64 has.
  cmake -S "$dir/src/qt6-base" -B "$dir/build/qt" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF -DBUILD_SHARED_LIBS=ON \
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
    -DFEATURE_icu=OFF -DFEATURE_zstd=OFF -DFEATURE_jpeg=OFF \
    -DFEATURE_sql=ON -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=OFF \
    -DFEATURE_sql_odbc=OFF -DFEATURE_sql_psql=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_ibase=OFF \
    -DFEATURE_sql_oci=OFF -DFEATURE_sql_db2=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_doubleconversion=OFF >"$dir/build/qt-configure.log"
  grep -q 'Building for: win32-g++' "$dir/build/qt/config.summary"
}

qt_build() {
  cmake --build "$dir/build/qt" -- -j"$jobs" >"$dir/build/qt-build.log"
  cmake --install "$dir/build/qt" >"$dir/build/qt-install.log"
}

openssl() {
  local b=$dir/build/openssl
  rm -rf "$b" && mkdir -p "$b"
  cd "$b"
  # The folders compiled in (openssl.cnf, engines, modules) lie below "C:/Program Files", where only
  # administrators write. Configure joins a drive-letter openssldir to the prefix, so it is given
  # relative; the prefix is only that name, as the libraries are installed by hand below.
  # (A prefix is taken for a Windows one only when cross-compiling; ccache comes in under the
  # compiler's own name, first on the PATH.)
  mkdir -p ccache-bin && ln -sf "$(command -v ccache)" ccache-bin/$triple-gcc-posix
  local -x PATH=$b/ccache-bin:$PATH
  perl "$dir/src/openssl/Configure" mingw64 shared no-tests --cross-compile-prefix=$triple- CC=gcc-posix \
    "--prefix=C:/Program Files/OpenSSL" --openssldir=ssl --libdir=lib >configure.log
  grep -qx 'OPENSSLDIR=C:/Program Files/OpenSSL/ssl' Makefile
  # Only the two DLLs and their import libraries: make install_sw would also build the static
  # libraries and the openssl program, which nothing here uses.
  make -j"$jobs" build_generated >make.log
  make -j"$jobs" libcrypto-3-x64.dll libssl-3-x64.dll >>make.log
  mkdir -p "$prefix/bin" "$prefix/lib" "$prefix/include/openssl"
  cp libcrypto-3-x64.dll libssl-3-x64.dll "$prefix/bin/"
  cp libcrypto.dll.a libssl.dll.a "$prefix/lib/"
  cp "$dir/src/openssl/include/openssl/"*.h include/openssl/*.h "$prefix/include/openssl/"
  cd - >/dev/null
}

# Debian's libxml2 for Windows has no iconv: windows-1251 is decoded by a handler the programs register.
libxml2() {
  local b=$dir/build/libxml2
  cmake -S "$dir/src/libxml2" -B "$b" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DBUILD_SHARED_LIBS=ON \
    -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF \
    -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_PROGRAMS=OFF \
    -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF >"$b.configure.log"
  cmake --build "$b" -- -j"$jobs" >"$b.log"
  cmake --install "$b" >>"$b.log"
}

googletest() {
  local b=$dir/build/googletest
  cmake -S /usr/src/googletest -B "$b" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DBUILD_GMOCK=ON >"$b.configure.log"
  cmake --build "$b" -- -j"$jobs" >"$b.log"
  cmake --install "$b" >>"$b.log"
}

# The small libraries first: a failure among them shows within minutes, not after Qt's hour.
step fetch
step sqlite
step qt_fixes
step qt_configure
step openssl
step libxml2
step googletest
step qt_build
date -u +%FT%TZ >"$dir/stamp"
echo "windows deps: done in $dir"
