#!/usr/bin/env bash
# Puts beside a Windows program exactly the DLLs it loads: the Qt plugins named (each in its folder
# under the program's), then every DLL named in the import tables of the program, the plugins and
# the DLLs so added, found in the given folders. A DLL found in none of them fails the deployment,
# unless Windows itself has it (see is_system_dll).
# usage: deploy.sh PROGRAM_FOLDER QT_PLUGIN_FOLDER "PLUGIN..." DLL_FOLDER...
set -euo pipefail
folder=$1 plugin_root=$2 plugins=$3
shift 3
dll_dirs=("$@")
wine_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows

# Windows' own DLLs: those Wine ships in place of Windows' (its list follows Windows'), and the API sets.
# The Visual C++ runtimes are also among Wine's, but Windows does not have them; MinGW's programs never
# import them, and one that does must fail here.
is_system_dll() {
  local name=${1,,}
  [[ $name == api-ms-win-* || $name == ext-ms-* ]] && return 0
  [[ $name =~ ^(msvcp|vcruntime|msvcr[0-9]|concrt|vcomp|mfc|atl[0-9]|d3dx|d3dcompiler_|xinput|xaudio) ]] && return 1
  [ -e "$wine_dlls/$name" ]
}

for plugin in $plugins; do
  [ -e "$plugin_root/$plugin" ] || { echo "deploy: the Qt plugin $plugin is missing in $plugin_root" >&2; exit 1; }
  mkdir -p "$folder/$(dirname "$plugin")"
  cp "$plugin_root/$plugin" "$folder/$plugin"
done

declare -A seen=()
queue=("$folder"/*.exe)
for plugin in $plugins; do queue+=("$folder/$plugin"); done
failed=0
while ((${#queue[@]})); do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  while read -r dll; do
    key=${dll,,}
    [ -z "${seen[$key]:-}" ] || continue
    seen[$key]=1
    found=""
    for dir in "${dll_dirs[@]}"; do
      [ -e "$dir/$dll" ] && { found=$dir/$dll; break; }
    done
    if [ -n "$found" ]; then
      cp "$found" "$folder/"
      queue+=("$folder/$dll")
    elif ! is_system_dll "$dll"; then
      echo "deploy: $(basename "$file") needs $dll, which is in none of: ${dll_dirs[*]}" >&2
      failed=1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
done
exit "$failed"
