#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need; does nothing when all are there.
#   bash scripts/install-deps.sh          everything the test command needs
#   bash scripts/install-deps.sh --run    only what building and running the two programs needs
set -euo pipefail

# Building the programs and the customs-data test server, and running them (the FreeTDS driver is the
# one Kestrum's sample data-link file names; Qt's Russian translations give the standard dialogs' texts).
packages=(
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev libgl-dev libqt6sql6-sqlite
  libxml2-dev libssl-dev openssl
  unixodbc unixodbc-dev tdsodbc
  libcups2-dev
  fonts-dejavu-core
  qt6-translations-l10n
)
# The tests, the benchmarks, the fuzz targets and the Windows check.
if [ "${1:-}" != --run ]; then
  packages+=(
    libxml2-utils
    libgtest-dev libgmock-dev libbenchmark-dev
    libsqliteodbc sqlite3
    tinyproxy curl time
    xvfb xdotool
    cups cups-client cups-filters printer-driver-cups-pdf ghostscript zbar-tools poppler-utils
    clang-14 libclang-rt-14-dev clang-format-14
    g++-mingw-w64-x86-64-posix wine64
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
