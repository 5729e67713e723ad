# Sourced by benchmarks: `best N cmd...` prints the best wall time in ms of N runs
# of the command (its output discarded), measured the same way for ours and peers.
best() {
  local runs=$1
  shift
  local best=0
  for ((i = 0; i < runs; i++)); do
    local t0 t1 us
    t0=$(date +%s%N)
    "$@" >/dev/null
    t1=$(date +%s%N)
    us=$(((t1 - t0) / 1000))
    if ((best == 0 || us < best)); then best=$us; fi
  done
  awk -v us="$best" 'BEGIN { printf "%.1f\n", us / 1000 }'
}

# ratio A B: A / B with two decimals (B taken as at least 0.1 ms).
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b < 0.1) b = 0.1; printf "%.2f", a / b }'; }

# lower A B: the smaller of two times; B may be empty (none yet).
lower() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == "" || a + 0 < b + 0) print a; else print b }'; }

# `best_printed N cmd...`: the best of N times (ms) that the command prints itself on
# its last line, for drivers that time a session of ours from our program's start
# to its exit without counting their own interpreter's start.
best_printed() {
  local runs=$1
  shift
  local best=""
  for ((i = 0; i < runs; i++)); do
    local ms
    ms=$("$@" | tail -n 1)
    best=$(lower "$ms" "$best")
  done
  printf '%s\n' "$best"
}
