# Sourced by scripts/windows-test.sh: the system's tinyproxy as the transport tests' Tinyproxy class runs
# it on Linux (Tinyproxy.cpp; keep the two configurations alike), started here on the Linux side for
# the Windows build, which cannot start and stop a Linux program itself.

# Starts tinyproxy in the foreground on a free port of 127.0.0.1 with its configuration and log in the
# folder $1, Basic authorisation for the user $2 with the password $3, CONNECT to port 443 only.
# Sets tinyproxy_port, tinyproxy_pid and tinyproxy_log; fails (log shown) when it does not come up.
tinyproxy_start() {
  local dir=$1 user=$2 password=$3 attempt port
  tinyproxy_log=$dir/tinyproxy.log
  for attempt in 1 2 3; do
    # A port nobody listens on; taken meanwhile, tinyproxy exits and the next attempt takes another.
    port=$((20000 + RANDOM % 40000))
    [ -z "$(ss -Hltn "sport = :$port" 2>/dev/null)" ] || continue
    printf 'Port %s\nListen 127.0.0.1\nTimeout 60\nMaxClients 16\nConnectPort 443\nBasicAuth %s %s\nLogLevel Connect\n' \
      "$port" "$user" "$password" >"$dir/tinyproxy.conf"
    /usr/bin/tinyproxy -d -c "$dir/tinyproxy.conf" >>"$tinyproxy_log" 2>&1 &
    tinyproxy_pid=$!
    for _ in $(seq 500); do
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        tinyproxy_port=$port
        return 0
      fi
      kill -0 "$tinyproxy_pid" 2>/dev/null || break
      sleep 0.02
    done
    tinyproxy_stop
  done
  cat "$tinyproxy_log" >&2
  return 1
}

tinyproxy_stop() {
  [ -n "${tinyproxy_pid:-}" ] || return 0
  kill "$tinyproxy_pid" 2>/dev/null || true
  wait "$tinyproxy_pid" 2>/dev/null || true
  tinyproxy_pid=
}
