#!/usr/bin/env bash
# Makes the user guides' pictures (docs/images/*.png) from the real windows, drawn off screen
# (QT_QPA_PLATFORM=offscreen, QWidget::grab), so no display is needed. Quorvel's windows show a
# sample document and a journal written through the program's own journal; Kestrum's show a
# recording connection's answers, as the window tests use it. Run from the repository's root after
# a change to a window, then commit the pictures.
# Usage: bash scripts/screenshots.sh [BUILD_DIR]   (default build/test, configured as the test command does)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DBUILD_TESTING=ON >/dev/null
fi
cmake --build "$build" --target quorvel_guide_shots kestrum_guide_shots
mkdir -p docs/images
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8
# A private data folder: the pictures never read or write the user's own journal.
XDG_DATA_HOME=$(mktemp -d)
export XDG_DATA_HOME
trap 'rm -rf "$XDG_DATA_HOME"' EXIT
"$build/quorvel/tests/help/quorvel_guide_shots" docs/images
"$build/kestrum/tests/help/kestrum_guide_shots" docs/images
ls -l docs/images
