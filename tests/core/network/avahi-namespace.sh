#!/bin/sh
# Runs a private system bus and an mDNS daemon in a network namespace of their own, so a
# test can publish and browse for real without a packet reaching the machine's network.
#   avahi-namespace.sh FOLDER
# Prints "READY <bus address>" once the daemon answers on the bus, or "SKIP <reason>"
# where namespaces are not permitted, then keeps both daemons until standard input
# closes and stops them. Lines on standard input:
#   restart  stops the mDNS daemon and starts it again, as a user or an update does;
#            "RESTARTED" follows once it answers
#   stop     stops the mDNS daemon; "STOPPED" follows
#   start    starts it; "STARTED" follows once it answers
#   chatter  has other clients come and go on the bus, a few a second, as on a desktop,
#            until the end; "CHATTERING" follows
# Logs go to FOLDER.
set -u
folder=$1

if [ "${2:-}" != "--inside" ]; then
  if ! unshare --net --mount --propagation private true 2>/dev/null; then
    echo "SKIP network namespaces are not permitted here (unshare --net needs root)"
    exit 0
  fi
  exec unshare --net --mount --propagation private /bin/sh "$0" "$folder" --inside
fi

fail() {
  echo "FAIL $*"
  exit 1
}

bus_pid=
daemon_pid=
chatter_pid=
cleanup() {
  [ -n "$chatter_pid" ] && kill "$chatter_pid" 2>/dev/null && wait "$chatter_pid" 2>/dev/null
  [ -n "$daemon_pid" ] && kill "$daemon_pid" 2>/dev/null && wait "$daemon_pid" 2>/dev/null
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  rm -f "$folder/bus"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# The daemon keeps its pid file and socket under /run: give this namespace its own.
mount -t tmpfs tmpfs /run || fail "cannot mount a private /run"

ip link set lo up || fail "cannot bring loopback up"
ip link add v0 type veth peer name v1 || fail "cannot add a veth pair"
ip addr add 10.231.0.1/24 dev v0 || fail "cannot address v0"
ip link set v0 up multicast on && ip link set v1 up multicast on || fail "cannot bring the veth pair up"

cat > "$folder/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$folder/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
CONF

cat > "$folder/avahi-daemon.conf" <<CONF
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=v0,v1
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
CONF

bus_pid=$(dbus-daemon --config-file="$folder/bus.conf" --fork --print-pid) || fail "dbus-daemon did not start"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$folder/bus"

start_daemon() {
  avahi-daemon -f "$folder/avahi-daemon.conf" --no-drop-root --no-chroot --no-rlimits --no-proc-title \
    >>"$folder/avahi-daemon.log" 2>&1 &
  daemon_pid=$!

  # State 2 is "running": the host name is established and services can be registered.
  tries=0
  until dbus-send --system --print-reply --dest=org.freedesktop.Avahi / \
          org.freedesktop.Avahi.Server.GetState 2>/dev/null | grep -q "int32 2"; do
    tries=$((tries + 1))
    kill -0 "$daemon_pid" 2>/dev/null || fail "avahi-daemon ended: $(tail -n 3 "$folder/avahi-daemon.log")"
    [ "$tries" -lt 300 ] || fail "avahi-daemon did not come up within 30 s"
    sleep 0.1
  done
}

stop_daemon() {
  kill "$daemon_pid" && wait "$daemon_pid" 2>/dev/null
  daemon_pid=
}

start_daemon
echo "READY $DBUS_SYSTEM_BUS_ADDRESS"
# Hold the daemons until the test closes our input (or ends).
while read -r command; do
  case $command in
    restart)
      stop_daemon
      start_daemon
      echo "RESTARTED" ;;
    stop)
      stop_daemon
      echo "STOPPED" ;;
    start)
      start_daemon
      echo "STARTED" ;;
    chatter)
      # Every client of the mDNS daemon hears of each connection that opens or closes.
      if [ -z "$chatter_pid" ]; then
        while :; do
          dbus-send --system --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId >/dev/null 2>&1
          sleep 0.2
        done &
        chatter_pid=$!
      fi
      echo "CHATTERING" ;;
  esac
done
