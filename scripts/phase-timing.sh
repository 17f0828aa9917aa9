# Phase timing for the test command: `phase NAME command...` runs the command and records its wall time
# and the CPU time its processes used; `phase_report` prints the table.
phase_lines=()
phase_times_file=$(mktemp)

# User plus system time of the shell's finished children, in ms, as `times` last wrote it. `times` must
# run in this shell, not in a command substitution (a forked shell starts with no children's time).
children_cpu_ms() {
  awk 'NR == 2 { total = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); sub(/s$/, "", p[2]); total += p[1] * 60 + p[2] }
                 printf "%d\n", total * 1000 }' "$phase_times_file"
}

phase() {
  local name=$1 status=0 start cpu_start wall cpu
  shift
  start=$(date +%s%N)
  times >"$phase_times_file"
  cpu_start=$(children_cpu_ms)
  "$@" || status=$?
  wall=$((($(date +%s%N) - start) / 1000000))
  times >"$phase_times_file"
  cpu=$(($(children_cpu_ms) - cpu_start))
  phase_lines+=("$(awk -v n="$name" -v w="$wall" -v c="$cpu" -v s="$status" \
    'BEGIN { printf "%-22s %7.1f s wall %7.1f s CPU%s", n, w / 1000, c / 1000, (s == 0 ? "" : "  FAILED (exit " s ")") }')")
  return "$status"
}

phase_report() {
  ((${#phase_lines[@]})) || return 0
  echo "Time by phase:"
  printf '  %s\n' "${phase_lines[@]}"
  rm -f "$phase_times_file"
}
