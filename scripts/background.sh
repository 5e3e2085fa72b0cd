# Sourced by scripts/test: one build at a time runs at low priority beside tests, which leave
# the cores idle much of the time while they wait on servers, timers and peers. The tests keep
# the cores whenever they want them; the build takes what is left.

# start_background NAME LOG COMMAND...: starts COMMAND niced, its output in LOG.
start_background() {
  background_name=$1
  background_log=$2
  shift 2
  mkdir -p "$(dirname "$background_log")"
  echo "$background_name: building at low priority beside the tests (output in $background_log)"
  nice -n 10 "$@" >"$background_log" 2>&1 &
  background_pid=$!
}

# finish_background: waits for the build started last; prints its whole output if it failed.
finish_background() {
  if wait "$background_pid"; then
    echo "$background_name: $(tail -n 1 "$background_log")"
  else
    echo "$background_name failed:"
    cat "$background_log"
    return 1
  fi
}
