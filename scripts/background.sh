# Sourced by scripts/test and scripts/sanitize: a build that runs at low priority beside tests,
# which leave the cores idle much of the time while they wait on servers, timers and peers.
# The tests keep the cores whenever they want them; the build takes what is left.

# start_background NAME LOG COMMAND...: starts COMMAND niced, its output in LOG; the job's id
# goes into background_pid.
start_background() {
  local name=$1 log=$2
  shift 2
  echo "$name: building at low priority beside the tests (output in $log)"
  nice -n 10 "$@" >"$log" 2>&1 &
  background_pid=$!
}

# finish_background NAME LOG PID: waits for the job; prints its whole output if it failed.
finish_background() {
  local name=$1 log=$2 pid=$3
  if wait "$pid"; then
    echo "$name: $(tail -n 1 "$log")"
  else
    echo "$name failed:"
    cat "$log"
    return 1
  fi
}
