#!/usr/bin/env bash
# Runs the Windows build (scripts/windows-build.sh) under Wine, on a private Xvfb display, in a Wine
# prefix of this run's own set to Windows 10 and the Russian locale (ANSI code page 1251):
#   - the core test suites cross-built with GoogleTest;
#   - Quorvel shows its main window; sends a sample document to the customs-data test server, whose
#     authority is trusted through the prefix's Windows certificate store, and gets its registration
#     number; reads the windows-1251 sample; prints its confirmation page through Windows' print path (GDI,
#     Wine's spooler) to a cups-pdf queue, whose PDF gives back the bar code and the text;
#   - Kestrum shows its main window; its silent command line backs up and verifies against the TDS test
#     server through Wine's odbc32, this machine's unixODBC and FreeTDS;
#   - each installer installs and uninstalls silently, for all users and for the current user.
# Screenshots go to build/windows/screenshots. The Linux parts (the two test servers, the tests that
# drive kestrum.exe and the printing program) are built in LINUX_BUILD_DIR (build/test, the test command's
# build).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${WINDOWS_BUILD_DIR:-build/windows}
linux_build=${LINUX_BUILD_DIR:-build/test}
dist=$root/$build/dist
shots=$root/$build/screenshots

# Xvfb first: everything below runs on its display.
if [ -z "${WINDOWS_TEST_DISPLAY:-}" ]; then
  export WINDOWS_TEST_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash "$0" "$@"
fi

failed=0
fail() {
  echo "windows-test: FAILED: $*"
  failed=1
}
pass() { echo "windows-test: $*"; }

[ -d "$dist/Quorvel" ] && [ -d "$dist/Kestrum" ] || {
  echo "windows-test: no Windows build in $build; run: bash scripts/windows-build.sh" >&2
  exit 1
}
source scripts/windows/common.sh
deps=$(windows_deps_dir)

source quorvel/tests/transport/support/tinyproxy.sh

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  tinyproxy_stop
  WINEPREFIX=$work/wine /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
rm -rf "$shots" && mkdir -p "$shots"

# The Linux parts, in the test command's build.
if [ ! -f "$linux_build/build.ninja" ]; then
  source scripts/build-settings.sh
  cmake -S . -B "$linux_build" "${build_flags[@]}" -DBUILD_TESTING=ON >/dev/null
fi
cmake --build "$linux_build" --target customs-testserver kestrum_wine_command_line_tests quorvel_wine_printing_tests >/dev/null

# The prefix: Windows 10 (Qt 6 refuses older), Russian locale; Wine draws the windows' frames and
# captions itself (Xvfb has no window manager), so the screenshots show them.
export WINEPREFIX=$work/wine WINEDEBUG=-all LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
export WINE=$wine
"$wine" wineboot -i >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
# Windows' default face, Tahoma, is TrueType; without Wine's own fonts a CFF OpenType face stands in, which
# Wine's PostScript driver cannot send to a printer (it crashes in its Type 42 code). A TrueType face takes
# Tahoma's name, as on Windows.
"$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Tahoma /d "DejaVu Sans" /f >/dev/null 2>&1
pass "Wine prefix ready ($(du -sm "$WINEPREFIX" | cut -f1) MB)"

# Waits at most $2 seconds for a visible window of the program $1 (its X class is the executable's
# name); prints its X window id.
wait_window() {
  local class=$1 limit=$2 id
  for _ in $(seq $((limit * 2))); do
    id=$(xdotool search --onlyvisible --class "$class" 2>/dev/null | tail -n 1 || true)
    [ -z "$id" ] || { echo "$id"; return 0; }
    sleep 0.5
  done
  return 1
}
shot() { import -window root "$shots/$1.png"; }
# A Unix path as Wine's drive Z: shows it.
winpath() { echo "Z:${1//\//\\}"; }

# 1. The core test suites. The transport tests' tinyproxy runs on the Linux side (a Windows program
# cannot start and stop it) with the credentials they use, and is named to them.
dll_path="$(winpath "$deps/prefix/bin");$(winpath "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")");$(winpath /usr/x86_64-w64-mingw32/lib)"
mkdir -p "$work/tinyproxy"
if tinyproxy_start "$work/tinyproxy" quorvel Pa55-word; then
  export QUORVEL_TINYPROXY_PORT=$tinyproxy_port QUORVEL_TINYPROXY_USER=quorvel QUORVEL_TINYPROXY_PASSWORD=Pa55-word
  export QUORVEL_TINYPROXY_LOG=$(winpath "$tinyproxy_log")
else
  fail "tinyproxy did not start for the transport tests"
fi
while read -r suite; do
  exe=$(find "$build" -name "$suite.exe" -not -path "*/dist/*" | head -n 1)
  [ -n "$exe" ] || { fail "$suite.exe was not built"; continue; }
  if WINEPATH="$dll_path" QT_QPA_PLATFORM=offscreen "$wine" "$exe" --gtest_brief=1 \
    >"$work/$suite.log" 2>&1; then
    # A skipped test (one Wine cannot give what it needs) is said aloud.
    pass "$suite passes under Wine ($(grep -E '^\[  (PASSED|SKIPPED) ' "$work/$suite.log" | tr -s ' ' | paste -sd ' '))"
  else
    cat "$work/$suite.log"
    fail "$suite under Wine"
  fi
done <"$build/windows-tests.txt"
tinyproxy_stop
unset QUORVEL_TINYPROXY_PORT QUORVEL_TINYPROXY_USER QUORVEL_TINYPROXY_PASSWORD QUORVEL_TINYPROXY_LOG

# 2. Quorvel against the customs-data test server, trusted through the Windows store.
address=127.0.44.1
mkdir -p "$work/pki"
source scripts/test-certificates.sh
make_certificates "$work/pki" "$address"
openssl x509 -in "$work/pki/ca.pem" -outform der -out "$work/pki/ca.der"
x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -static -municode -Wall -Wextra -Wpedantic -Wold-style-cast -Wshadow -Werror \
  quorvel/tests/wine/AddRootCertificate.cpp -lcrypt32 -o "$work/AddRootCertificate.exe"
"$wine" "$work/AddRootCertificate.exe" "$(winpath "$work/pki/ca.der")" || fail "the test authority was not added to the ROOT store"

"$linux_build/testserver/customs-testserver" --address "$address" --port 443 --cert "$work/pki/server.pem" \
  --key "$work/pki/server.key" --ready-file "$work/ready" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  [ -e "$work/ready" ] || ! kill -0 "$server_pid" 2>/dev/null && break
  sleep 0.1
done
[ -e "$work/ready" ] || { cat "$work/server.log"; fail "the customs-data test server did not start (port 443 needs root)"; }

cp -r "$dist/Quorvel" "$work/Quorvel"
cp quorvel/samples/*.xml "$work/"
sed -i -e "s|<Server>[^<]*</Server>|<Server>$address</Server>|" -e "s|<Journal>[^<]*</Journal>|<Journal>journal.sqlite</Journal>|" \
  "$work/Quorvel/quorvel.ini"
quorvel_caption="Передача Таможенных Документов v2.0.1"
"$wine" "$work/Quorvel/quorvel.exe" "$(winpath "$work/declaration_im40.xml")" >"$work/quorvel.log" 2>&1 &
quorvel_pid=$!
if window=$(wait_window quorvel.exe 60); then
  sleep 2
  name=$(xdotool getwindowname "$window")
  [ "$name" = "$quorvel_caption" ] && pass "Quorvel's main window: $name" || fail "Quorvel's caption is '$name'"
  shot quorvel-main
  # The send button: 56 pixels square at (9, 122) of the 771 x 395 client area, inside the frame and
  # caption Wine draws (as wide on the left, right and bottom; the rest at the top).
  read -r frame_x frame_y frame_w frame_h < <(xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $NF }
    /Absolute upper-left Y/ { y = $NF } /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }')
  border=$(((frame_w - 771) / 2))
  xdotool mousemove --sync $((frame_x + border + 37)) $((frame_y + frame_h - 395 - border + 150)) click 1
  number=""
  for _ in $(seq 60); do
    number=$(sqlite3 "$work/Quorvel/journal.sqlite" "SELECT number FROM operations WHERE number <> '' ORDER BY id DESC LIMIT 1" 2>/dev/null || true)
    [ -z "$number" ] || break
    sleep 0.5
  done
  sleep 2
  shot quorvel-sent
  if [ -n "$number" ]; then
    pass "Quorvel sent declaration_im40.xml and got the registration number $number"
  else
    sqlite3 "$work/Quorvel/journal.sqlite" "SELECT * FROM operations" 2>&1 || true
    cat "$work/server.log"
    fail "no registration number came back"
  fi
else
  shot quorvel-no-window
  cat "$work/quorvel.log"
  fail "Quorvel showed no window"
fi
kill "$quorvel_pid" 2>/dev/null || true
"$wine" taskkill /f /im quorvel.exe >/dev/null 2>&1 || true
wait "$quorvel_pid" 2>/dev/null || true

# The windows-1251 sample: its summary in Cyrillic.
"$wine" "$work/Quorvel/quorvel.exe" "$(winpath "$work/customs_value_declaration.xml")" >"$work/quorvel-1251.log" 2>&1 &
quorvel_pid=$!
if window=$(wait_window quorvel.exe 60); then
  sleep 2
  shot quorvel-windows-1251
  pass "Quorvel opened the windows-1251 sample (screenshot quorvel-windows-1251.png)"
else
  fail "Quorvel showed no window for the windows-1251 sample"
fi
"$wine" taskkill /f /im quorvel.exe >/dev/null 2>&1 || true
wait "$quorvel_pid" 2>/dev/null || true
kill "$server_pid" 2>/dev/null || true
wait "$server_pid" 2>/dev/null || true
server_pid=

# Quorvel's confirmation page through Windows' print path: Qt's Windows print support, GDI, Wine's PostScript
# driver and spooler, which hands the job to a CUPS daemon of the test's own with a cups-pdf queue.
print_exe=$root/$build/quorvel/tests/wine/quorvel_wine_print.exe
if [ ! -f "$print_exe" ]; then
  fail "quorvel_wine_print.exe was not built"
elif QUORVEL_WINE_PRINT=$print_exe QUORVEL_WINDOWS_FOLDER=$dist/Quorvel QUORVEL_KEEP_IMAGES=$shots \
  "$linux_build/quorvel/tests/wine/quorvel_wine_printing_tests" >"$work/quorvel-print.log" 2>&1; then
  pass "Quorvel printed under Wine; cups-pdf's PDF gives back the bar code and the text: $(grep -E '^\[  (PASSED|SKIPPED) ' "$work/quorvel-print.log" | tr -s ' ' | paste -sd ' ') ($(sed -n 's/^printed under Wine: //p' "$work/quorvel-print.log"))"
else
  cat "$work/quorvel-print.log"
  fail "Quorvel's printing under Wine"
fi

# 3. Kestrum: its window with the sample settings (no server there), then the command line.
cp -r "$dist/Kestrum" "$work/Kestrum"
"$wine" "$work/Kestrum/kestrum.exe" >"$work/kestrum.log" 2>&1 &
kestrum_pid=$!
if window=$(wait_window kestrum.exe 60); then
  sleep 3
  name=$(xdotool getwindowname "$window")
  shot kestrum-main
  [[ $name == "Настройка базы данных. Версия: "* ]] && pass "Kestrum's main window: $name" || fail "Kestrum's caption is '$name'"
else
  shot kestrum-no-window
  cat "$work/kestrum.log"
  fail "Kestrum showed no window"
fi
"$wine" taskkill /f /im kestrum.exe >/dev/null 2>&1 || true
wait "$kestrum_pid" 2>/dev/null || true

if KESTRUM_WINDOWS_FOLDER=$dist/Kestrum "$linux_build/kestrum/tests/tool/kestrum_wine_command_line_tests" >"$work/kestrum-cli.log" 2>&1; then
  pass "kestrum.exe -backup_db and -verify_backup /silent under Wine: $(grep -E '^\[  PASSED  \]' "$work/kestrum-cli.log")"
else
  cat "$work/kestrum-cli.log"
  fail "kestrum.exe's command line under Wine"
fi

# 4. The installers, silently, for all users and for the current user.
user_programs=$(find "$WINEPREFIX/drive_c/users" -maxdepth 3 -path "*/AppData/Local" | head -n 1)/Programs
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
for name in Quorvel Kestrum; do
  exe=$(echo "$name" | tr 'A-Z' 'a-z').exe
  for mode in AllUsers CurrentUser; do
    if [ $mode = AllUsers ]; then
      target="$WINEPREFIX/drive_c/Program Files/$name" menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$name"
    else
      target="$user_programs/$name" menu=$(find "$WINEPREFIX/drive_c/users" -maxdepth 1 -mindepth 1 ! -name Public | head -n 1)"/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/$name"
    fi
    "$wine" "$root/$build/packages/$name-$version-setup.exe" /S /$mode
    if [ -f "$target/$exe" ] && [ -f "$target/uninstall.exe" ] && [ -f "$menu/$name.lnk" ] && cmp -s "$target/$exe" "$dist/$name/$exe"; then
      pass "$name installed silently for $mode: $(find "$target" -type f | wc -l) files, Start-menu entry"
    else
      fail "$name's silent install for $mode (looked in $target and $menu)"
      continue
    fi
    # The uninstaller copies itself away and returns at once; its work is waited for.
    "$wine" "$(winpath "$target/uninstall.exe" | sed "s|^Z:.*drive_c|C:|")" /S /$mode
    for _ in $(seq 60); do
      [ -e "$target" ] || [ -e "$menu" ] || break
      sleep 0.5
    done
    if [ ! -e "$target" ] && [ ! -e "$menu" ]; then
      pass "$name uninstalled silently for $mode"
    else
      fail "$name's silent uninstall for $mode left $(find "$target" "$menu" 2>/dev/null | head -n 3 | tr '\n' ' ')"
    fi
  done
done

[ "$failed" = 0 ] && echo "windows-test: all passed" || echo "windows-test: FAILED"
exit "$failed"
