#!/usr/bin/env bash
# Builds the Windows programs with Debian's MinGW-w64 cross-compiler:
#   1. the libraries they need, from Debian's source packages, into a cache outside the clone (once per
#      set of source versions; see scripts/windows/deps.sh, about 80 CPU-minutes, Qt being most of it);
#   2. Quorvel and Kestrum, and the core tests that run under Wine, in build/windows;
#   3. each program's folder with exactly the DLLs and Qt plugins it loads (build/windows/dist/<Program>),
#      a portable ZIP and an NSIS installer of each (build/windows/packages).
#
#   bash scripts/windows-build.sh          all three (step 1 only when its cache is missing)
#   bash scripts/windows-build.sh --deps   step 1 alone
#
# Packages: bash scripts/install-deps.sh --windows (also adds the deb-src entry apt-get source needs).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows/common.sh

for tool in x86_64-w64-mingw32-g++-posix makensis dpkg-source tclsh zip; do
  command -v "$tool" >/dev/null || {
    echo "windows-build: $tool is missing; run: bash scripts/install-deps.sh --windows" >&2
    exit 1
  }
done
deps=$(windows_deps_dir) || {
  echo "windows-build: apt knows no source packages (no deb-src entry); run: bash scripts/install-deps.sh --windows" >&2
  exit 1
}
if [ ! -e "$deps/stamp" ]; then
  echo "windows-build: building the Windows libraries into $deps (about 80 CPU-minutes; an interrupted run goes on where it stopped)"
  nice -n 19 bash scripts/windows/deps.sh "$deps"
fi
[ "${1:-}" != --deps ] || exit 0

build=${WINDOWS_BUILD_DIR:-build/windows}
prefix=$deps/prefix
mkdir -p "$build"
# The test command's flags (unity build, compiler cache relative to the clone), cross-compiled.
# pkg-config is given no folder: it knows only this machine's Linux libraries. This machine's rcc would
# compress resources with zstd, which the Windows Qt is built without.
source scripts/build-settings.sh
PKG_CONFIG_LIBDIR=/nonexistent PKG_CONFIG_PATH= cmake -S . -B "$build" "${build_flags[@]}" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DWINDOWS_DEPS_PREFIX="$prefix" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_AUTORCC_OPTIONS=--no-zstd -DBUILD_TESTING=ON -DBUILD_BENCHMARKS=OFF >"$build/configure-output.log" 2>&1 || {
  cat "$build/configure-output.log" >&2
  exit 1
}

# The programs, the test suites that need no Linux-only part, and the program a Linux test prints with under
# Wine.
windows_tests=(quorvel_config_tests quorvel_documents_tests quorvel_transport_tests kestrum_utils_tests
  kestrum_odbc_tests kestrum_sqlserver_tests)
nice -n 19 cmake --build "$build" --target quorvel kestrum "${windows_tests[@]}" quorvel_wine_print -- -j"${WINDOWS_JOBS:-2}"
printf '%s\n' "${windows_tests[@]}" >"$build/windows-tests.txt"

dist=$build/dist
rm -rf "$dist" "$build/packages"
mkdir -p "$dist" "$build/packages"
dll_dirs=("$prefix/bin" "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
  /usr/x86_64-w64-mingw32/lib)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
translations=/usr/share/qt6/translations/qtbase_ru.qm

# Program folder, files beside the executable, Qt plugins.
package() {
  local name=$1 exe=$2 plugins=$3
  shift 3
  local folder=$dist/$name
  mkdir -p "$folder/translations"
  cp "$exe" "$folder/"
  cp "$@" "$folder/"
  [ ! -e "$translations" ] || cp "$translations" "$folder/translations/"
  bash scripts/windows/deploy.sh "$folder" "$prefix/plugins" "$plugins" "${dll_dirs[@]}"
  # The packages carry no debugging symbols (the build's own executables keep theirs).
  find "$folder" \( -name '*.exe' -o -name '*.dll' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
  (cd "$dist" && rm -f "../packages/$name-$version-win64.zip" && zip -qr "../packages/$name-$version-win64.zip" "$name")
  bash scripts/windows/installer.sh "$folder" "$name" "$version" "$build/packages"
}
package Quorvel "$build/quorvel/app/quorvel.exe" "platforms/qwindows.dll styles/qwindowsvistastyle.dll sqldrivers/qsqlite.dll" \
  quorvel/samples/quorvel.ini
package Kestrum "$build/kestrum/tool/kestrum.exe" "platforms/qwindows.dll styles/qwindowsvistastyle.dll" \
  kestrum/samples/settings.ini kestrum/samples/default.udl kestrum/samples/dbs.xml
ls -l "$build/packages"
