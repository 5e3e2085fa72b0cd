#!/usr/bin/env bash
# What the application costs at rest: connected to the loopback instrument, with no
# document open and nothing playing. The instrument is announced by a real mDNS daemon in a
# network namespace of this script's own (root), the application finds it as a musician's
# would and runs under Xvfb in that namespace, and each of its threads' processor time is
# read from /proc/PID/task/*/schedstat over a window after it has connected and settled.
# Then, on the same display, bench/IdleJuceWindow (a bare JUCE window of the application's
# window's size) is measured the same way: the floor that JUCE itself costs there.
#   bench/idle-application.sh [--seconds 20] [--settle 5] [--app PROGRAM]
# BUILD_DIR names the build folder (default build/); --app runs another build of the
# application against the same set-up. Prints each thread that used at least 0.005 % of a
# core and the total, as shares of one core and wakes a second, for both programs, and the
# application's share above the floor.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
seconds=20
settle=5
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --app) app=$2; shift 2 ;;
    --inside) inside=1; shift ;;
    *) echo "usage: $0 [--seconds S] [--settle S] [--app PROGRAM]" >&2; exit 2 ;;
  esac
done

app=${app:-$build/Products/Common/Applications/Tessary/Source/Tessary_artefacts/RelWithDebInfo/Tessary}
instrument=$build/tools/instrument/tessary-instrument
floor=$build/bench/IdleJuceWindow
for program in "$app" "$instrument" "$floor"; do
  [ -x "$program" ] || { echo "idle-application: $program is not built (scripts/build)" >&2; exit 1; }
done

if [ -z "${inside:-}" ]; then
  if ! unshare --net --mount --propagation private true 2>/dev/null; then
    echo "idle-application: needs network namespaces (root)" >&2
    exit 1
  fi
  exec unshare --net --mount --propagation private "$0" --inside --seconds "$seconds" --settle "$settle" --app "$app"
fi

folder=$(mktemp -d /tmp/idle-application.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  exec {daemons_in}>&- 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$folder"
}
trap cleanup EXIT

# The mDNS daemon and its bus, in this namespace; they stop when their input closes.
coproc daemons { "$root/tests/core/network/avahi-namespace.sh" "$folder" --inside; }
daemons_in=${daemons[1]}
read -r state address <&"${daemons[0]}"
[ "$state" = READY ] || { echo "idle-application: mDNS daemon: $state $address" >&2; exit 1; }
export DBUS_SYSTEM_BUS_ADDRESS=$address AVAHI_COMPAT_NOWARN=1

"$instrument" --announce "Tavu strelline Bench" --root "$folder/root" >"$folder/instrument.out" 2>&1 &
pids+=($!)

# Xvfb picks a free display and writes its number to the descriptor given.
exec {display_pipe}<> <(:)
Xvfb -displayfd "$display_pipe" -screen 0 1280x1024x24 -nolisten tcp >"$folder/xvfb.out" 2>&1 &
pids+=($!)
read -r -t 30 display <&"$display_pipe"
export DISPLAY=":$display"

# A runtime folder of its own, so that no other instance of the application (a musician's,
# another run of this script) takes this one's start for a second one and hands over to it.
mkdir -p "$folder/home"
mkdir -m 700 "$folder/runtime"
export HOME=$folder/home XDG_CONFIG_HOME=$folder/home/.config XDG_DATA_HOME=$folder/home/.local/share \
  XDG_RUNTIME_DIR=$folder/runtime
"$app" >"$folder/app.out" 2>&1 &
app_pid=$!
pids+=("$app_pid")

# Connected: the application holds an established connection to the instrument's port.
connected=""
for _ in $(seq 1 300); do
  if ss -tnpH state established "( dport = :50000 )" 2>/dev/null | grep -q "pid=$app_pid,"; then
    connected=1
    break
  fi
  sleep 0.1
done
[ -n "$connected" ] || { echo "idle-application: the application did not connect within 30 s" >&2; cat "$folder/app.out" >&2; exit 1; }
sleep "$settle"

# Thread id, name, processor time in nanoseconds (schedstat's first field) and wakes (the
# sleeps that ended: voluntary context switches).
thread_times() {
  for task in /proc/"$1"/task/*; do
    local name run wakes
    # A thread that ends meanwhile is left out.
    if name=$(cat "$task/comm" 2>/dev/null) && read -r run _ <"$task/schedstat" 2>/dev/null &&
      wakes=$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$task/status" 2>/dev/null); then
      echo "${task##*/} ${name// /_} $run $wakes"
    fi
  done
}
# Prints the threads of a process over the window and leaves its total in $total.
measure() {
  local pid=$1 title=$2 before after
  before=$(thread_times "$pid")
  sleep "$seconds"
  after=$(thread_times "$pid")
  echo "$title, over $seconds s (share of one core, wakes a second):"
  join <(sort <<<"$before") <(sort <<<"$after") | awk -v s="$seconds" '
    { used = ($6 - $3) / 1e9 / s * 100; wakes = ($7 - $4) / s; total += used; all += wakes
      if (used >= 0.005) printf "  %-16s %6.2f %% %6.1f\n", $2, used, wakes }
    END { printf "  %-16s %6.2f %% %6.1f\n", "total", total, all }' >"$folder/measure.out"
  cat "$folder/measure.out"
  total=$(awk '$1 == "total" { print $2 }' "$folder/measure.out")
}
measure "$app_pid" "The application at rest, connected"
app_total=$total

# The floor, on the same display once the application has gone.
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
exec {floor_out}<> <(:)
"$floor" >&"$floor_out" 2>"$folder/floor.err" &
floor_pid=$!
pids+=("$floor_pid")
read -r -t 30 state size <&"$floor_out" && [ "$state" = shown ] ||
  { echo "idle-application: the bare JUCE window did not show within 30 s" >&2; cat "$folder/floor.err" >&2; exit 1; }
sleep "$settle"
measure "$floor_pid" "A bare JUCE window of $size px (the floor)"
awk -v a="$app_total" -v f="$total" 'BEGIN { printf "The application %.2f %%, the floor %.2f %%, above the floor %.2f %% of one core\n", a, f, a - f }'
