#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need; does nothing when all are there.
#   bash scripts/install-deps.sh          everything the test command needs
#   bash scripts/install-deps.sh --run    only what building and running the two programs needs
#   bash scripts/install-deps.sh --windows   also what the Windows build needs (scripts/windows-build.sh):
#                                           Debian's source packages (a deb-src entry), NSIS, the Russian locale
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

# The Windows build: source packages unpacked (dpkg-dev), SQLite's amalgamation made (tcl), the installer
# (nsis) and the portable archive (zip); its tests run under Wine on Xvfb in the Russian locale, where
# Windows' ANSI code page is 1251, and take screenshots (imagemagick).
windows=0
if [ "${1:-}" = --windows ]; then
  windows=1
  packages+=(dpkg-dev tcl nsis zip imagemagick locales)
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ((windows)); then
  # apt-get source needs deb-src lines for the suites the machine's deb lines name.
  if ! apt-get source --print-uris sqlite3 >/dev/null 2>&1; then
    . /etc/os-release
    "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/customs-tools-deb-src.sources >/dev/null <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $VERSION_CODENAME $VERSION_CODENAME-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $VERSION_CODENAME-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    "${sudo_cmd[@]}" apt-get update -qq
  fi
  if ! locale -a | grep -qix 'ru_RU.utf8'; then
    "${sudo_cmd[@]}" sed -i 's/^# *ru_RU.UTF-8 UTF-8/ru_RU.UTF-8 UTF-8/' /etc/locale.gen
    "${sudo_cmd[@]}" locale-gen >/dev/null
  fi
fi
