# Sourced by the Windows build and test scripts: where the Windows dependencies are cached.
# The cache folder's name hashes the Debian source versions, the cross-compiler's version and the files
# that decide how the dependencies are built, so any change to one of them means a fresh build.

windows_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
windows_cache_base=${WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/customs-tools-windows}

# The Qt tools of the build machine (moc, rcc, uic) must be of the version the Windows Qt is built from.
windows_host_qt_version() { dpkg-query -W -f='${source:Version}' qt6-base-dev 2>/dev/null; }

# One line per source package: the .dsc file apt would fetch (name, version, size and checksum).
windows_source_list() {
  local qt
  qt=$(windows_host_qt_version) || return 1
  [ -n "$qt" ] || return 1
  apt-get source --print-uris "qt6-base=$qt" libxml2 openssl sqlite3 2>/dev/null |
    awk '$2 ~ /\.dsc$/ { print $2, $3, $4 }' | sort
}

# Prints the cache folder for the present sources and scripts; fails when the source list is unknown
# (no deb-src entry).
windows_deps_dir() {
  local sources
  sources=$(windows_source_list) || return 1
  [ "$(wc -l <<<"$sources")" -eq 4 ] || return 1
  local key
  key=$({
    echo "$sources"
    dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev googletest 2>/dev/null
    cat "$windows_root/scripts/windows/deps.sh" "$windows_root/cmake/mingw-w64-x86_64.cmake"
  } | sha256sum | cut -c1-16)
  echo "$windows_cache_base/$key"
}
