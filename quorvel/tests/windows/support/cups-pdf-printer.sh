#!/usr/bin/env bash
# A CUPS daemon of the tests' own with one cups-pdf queue as its default destination.
#   cups-pdf-printer.sh start DIR PORT QUEUE [nodefault]
#                                              starts it on 127.0.0.1:PORT; PDFs land in DIR/out;
#                                              with nodefault the queue is not made the default
#   cups-pdf-printer.sh stop DIR               stops it and removes what it put outside DIR
# Everything lives in DIR except the queue's cups-pdf settings, which the backend reads only from
# /etc/cups/cups-pdf-QUEUE.conf (so starting needs root).
set -euo pipefail

command=$1
dir=$2

stop() {
  if [ -f "$dir/cupsd.pid" ]; then
    pid=$(cat "$dir/cupsd.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$dir/cupsd.pid"
  fi
  if [ -f "$dir/queue" ]; then
    rm -f "/etc/cups/cups-pdf-$(cat "$dir/queue").conf"
  fi
}

if [ "$command" = stop ]; then
  stop
  exit 0
fi

port=$3
queue=$4
make_default=${5:-default}
ppd=""
for candidate in /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd /usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd; do
  [ -f "$candidate" ] && { ppd=$candidate; break; }
done
[ -x /usr/lib/cups/backend/cups-pdf ] && [ -n "$ppd" ] || { echo "cups-pdf is not installed (printer-driver-cups-pdf)" >&2; exit 2; }
command -v cupsd >/dev/null || { echo "cupsd is not installed (cups)" >&2; exit 2; }

# The daemon runs its filters as lp, which must reach the folders.
chmod 755 "$dir"
mkdir -p "$dir/conf" "$dir/spool" "$dir/spool/tmp" "$dir/cache" "$dir/state" "$dir/log" "$dir/out" "$dir/pdf-spool"
chmod 1777 "$dir/out" "$dir/pdf-spool"
echo "$queue" >"$dir/queue"

cat >"$dir/conf/cups-files.conf" <<CONF
ServerRoot $dir/conf
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
User lp
Group lp
SystemGroup root
CONF

# Only this machine reaches the daemon; the tests administer it without authentication.
cat >"$dir/conf/cupsd.conf" <<CONF
Listen 127.0.0.1:$port
LogLevel info
WebInterface No
Browsing No
DefaultPolicy open
<Location />
  Order allow,deny
  Allow from 127.0.0.1
</Location>
<Policy open>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
chmod 644 "$dir/conf/cupsd.conf" "$dir/conf/cups-files.conf"

cat >"/etc/cups/cups-pdf-$queue.conf" <<CONF
Out $dir/out
AnonDirName $dir/out
Spool $dir/pdf-spool
Log $dir/log
UserUMask 0000
LogType 3
CONF

/usr/sbin/cupsd -f -c "$dir/conf/cupsd.conf" -s "$dir/conf/cups-files.conf" >"$dir/log/cupsd.out" 2>&1 &
echo $! >"$dir/cupsd.pid"

export CUPS_SERVER=127.0.0.1:$port
for _ in $(seq 100); do
  lpstat -r >/dev/null 2>&1 && break
  kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null || { cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null; stop; exit 1; }
  sleep 0.1
done
lpstat -r >/dev/null 2>&1 || { echo "cupsd did not answer on 127.0.0.1:$port" >&2; stop; exit 1; }

lpadmin -p "$queue" -E -v "cups-pdf:/$queue" -P "$ppd"
if [ "$make_default" != nodefault ]; then
  lpadmin -d "$queue"
fi
echo "cupsd on 127.0.0.1:$port, queue $queue ($make_default)"
