#!/usr/bin/env bash
# Compiles the Windows-only files (and the ODBC layer, which meets Windows' own ODBC headers there) with
# Debian's MinGW-w64 cross-compiler, syntax only: Debian has no Windows builds of Qt, OpenSSL or
# libxml2, so their Linux headers stand in (their platform-configured parts are Linux's).
# Then builds the tests of Kestrum's Windows API and Task Scheduler calls (they need no Qt) and runs
# them under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

cxx=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
qt=/usr/include/x86_64-linux-gnu/qt6

# The library headers without the rest of /usr/include, which would bring in Linux's C library.
headers=$(mktemp -d)
trap 'rm -rf "$headers"' EXIT
mkdir -p "$headers/openssl"
ln -s /usr/include/openssl/* /usr/include/x86_64-linux-gnu/openssl/* "$headers/openssl/"

flags=(-std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Wold-style-cast -Wshadow -Wnon-virtual-dtor -Werror
  -DQT_CORE_LIB -DQT_NO_CAST_FROM_ASCII -DQT_NO_DEBUG -DQT_NO_NARROWING_CONVERSIONS_IN_CONNECT -DUNICODE -D_UNICODE
  -isystem "$qt/QtCore" -isystem "$qt" -isystem "$headers")

files=(
  quorvel/transport/platform/NetWindows.cpp
  quorvel/tests/transport/support/SocketWindows.cpp
  quorvel/tests/transport/support/TinyproxyWindows.cpp
  quorvel/page/PrintQueueWindows.cpp
  kestrum/utils/platform/PlatformWindows.cpp
  kestrum/utils/platform/ConfinedFilesWindows.cpp
  kestrum/utils/platform/WinApi.cpp
  kestrum/utils/platform/AnsiCodePageWindows.cpp
  kestrum/utils/platform/DurableFilesWindows.cpp
  kestrum/utils/platform/DesktopWindows.cpp
  kestrum/utils/platform/TaskSchedulerWindows.cpp
  kestrum/utils/platform/TaskSchedulerCom.cpp
  kestrum/utils/platform/SystemLogWindows.cpp
  kestrum/sqlserver/odbc/platform/OdbcPlatformWindows.cpp
  kestrum/sqlserver/odbc/*.cpp
)

# As many compilers at once as there are cores; each file's verdict is printed in the list's order.
check_one() {
  local index=$1 file=$2
  # Each program's includes name their path from the program's folder.
  if "$cxx" "${flags[@]}" -I"${file%%/*}" "$file" >"$headers/$index.log" 2>&1; then
    echo "windows: $file compiles" >>"$headers/$index.log"
  else
    echo "windows: $file does NOT compile" >>"$headers/$index.log"
    touch "$headers/$index.failed"
  fi
}
for index in "${!files[@]}"; do
  while (($(jobs -rp | wc -l) >= $(nproc))); do wait -n || true; done
  check_one "$index" "${files[$index]}" &
done
wait

failed=0
for index in "${!files[@]}"; do
  cat "$headers/$index.log"
  [ ! -e "$headers/$index.failed" ] || failed=1
done

# The registry, shell folders, free space and version resource calls, for real, in a Wine prefix of
# this run's own.
test_exe="$headers/WinApiTest.exe"
x86_64-w64-mingw32-windres kestrum/tests/windows/WinApiTest.rc -O coff -o "$headers/WinApiTest.res.o"
"$cxx" -std=c++20 -O1 -static -Wall -Wextra -Wpedantic -Wold-style-cast -Wshadow -Werror -Ikestrum \
  kestrum/tests/windows/WinApiTest.cpp kestrum/utils/platform/WinApi.cpp "$headers/WinApiTest.res.o" \
  -lshell32 -lversion -ladvapi32 -o "$test_exe"
# The Task Scheduler through COM: registering, reading back and deleting tasks.
tasks_exe="$headers/TaskSchedulerTest.exe"
"$cxx" -std=c++20 -O1 -static -Wall -Wextra -Wpedantic -Wold-style-cast -Wshadow -Werror -DUNICODE -D_UNICODE -Ikestrum \
  kestrum/tests/windows/TaskSchedulerTest.cpp kestrum/utils/platform/TaskSchedulerCom.cpp \
  -ltaskschd -lole32 -loleaut32 -lsecur32 -luuid -o "$tasks_exe"
wine=/usr/lib/wine/wine64
if [ -x "$wine" ]; then
  export WINEPREFIX="$headers/wine" WINEDEBUG=-all
  if "$wine" "$test_exe" 2>/dev/null; then
    echo "windows: the Windows API test passes under Wine"
  else
    echo "windows: the Windows API test FAILED under Wine"
    failed=1
  fi
  # Each task XML the program builds (the golden files) registered, read back and deleted.
  if "$wine" "$tasks_exe" kestrum/tests/tool/golden/schedule/*.xml >"$headers/tasks.log" 2>/dev/null; then
    echo "windows: the Task Scheduler test passes under Wine"
  else
    cat "$headers/tasks.log"
    echo "windows: the Task Scheduler test FAILED under Wine"
    failed=1
  fi
  /usr/lib/wine/wineserver -k 2>/dev/null || true
else
  echo "windows: wine64 is not installed; the Windows API and Task Scheduler tests are built but not run"
fi
exit "$failed"
