#!/usr/bin/env bash
# The project's C++ files in the written style of .clang-format.
#   bash scripts/format.sh           formats them in place
#   bash scripts/format.sh --check   changes nothing; names each file that differs and fails if any does
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=${CLANG_FORMAT:-clang-format-14}
command -v "$formatter" >/dev/null || { echo "format: $formatter is not installed" >&2; exit 1; }
if [ -d .git ] || git rev-parse --git-dir >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h')
else
  mapfile -t files < <(find quorvel kestrum testserver fuzz bench -name '*.cpp' -o -name '*.h')
fi

if [ "${1:-}" != --check ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 16 "$formatter" -i
  exit 0
fi

# One formatter per 32 files, as many at once as there are cores; each difference is a warning that
# names its file.
mapfile -t differing < <(printf '%s\0' "${files[@]}" |
  xargs -0 -P "$(nproc)" -n 32 "$formatter" --dry-run 2>&1 |
  sed -nE 's/^(.+):[0-9]+:[0-9]+: (warning|error): .*/\1/p' | sort -u)
if ((${#differing[@]})); then
  echo "format: ${#differing[@]} file(s) differ from .clang-format; run bash scripts/format.sh:"
  printf '  %s\n' "${differing[@]}"
  exit 1
fi
echo "format: ${#files[@]} files as .clang-format writes them"
