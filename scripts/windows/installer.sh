#!/usr/bin/env bash
# Makes the NSIS installer of a deployed program folder: every file of the folder is installed and, on
# uninstall, removed again by name. The sample settings beside the program (*.ini, *.udl, *.xml) are
# installed only where no file of that name is: a reinstall or an update keeps the settings in use.
# usage: installer.sh FOLDER NAME VERSION OUTPUT_FOLDER
set -euo pipefail
folder=$(cd "$1" && pwd) name=$2 version=$3 out=$(cd "$4" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
exe=$(cd "$folder" && ls *.exe | head -n 1)
{
  (cd "$folder" && find . -type d ! -name . | sort) | while read -r d; do
    printf 'CreateDirectory "$INSTDIR\\%s"\n' "${d#./}"
  done
  (cd "$folder" && find . -type f | sort) | while read -r f; do
    f=${f#./}
    win=${f//\//\\}
    case $f in
      */*) ;;
      *.ini | *.udl | *.xml) printf 'SetOverwrite off\n' ;;
    esac
    printf 'File "/oname=%s" "%s"\nSetOverwrite on\n' "$win" "$folder/$f"
  done
} >"$work/files.nsh"
{
  (cd "$folder" && find . -type f | sort) | while read -r f; do
    f=${f#./}
    printf 'Delete "$INSTDIR\\%s"\n' "${f//\//\\}"
  done
  (cd "$folder" && find . -depth -type d ! -name . ) | while read -r d; do
    d=${d#./}
    printf 'RMDir "$INSTDIR\\%s"\n' "${d//\//\\}"
  done
} >"$work/unfiles.nsh"
makensis -V2 -DNAME="$name" -DVERSION="$version" -DEXE="$exe" -DFILES="$work/files.nsh" \
  -DUNFILES="$work/unfiles.nsh" -DOUTFILE="$out/$name-$version-setup.exe" \
  "$(dirname "$0")/installer.nsi"
