# Shared by the benchmark runners (bench/*/run.sh); sourced, never run.
#
#   bench_init BUILD         where to look for programs; makes $bench_work (removed on exit)
#                            and sets $bench_python, the interpreter BUILD's tests run
#   bench_find_program NAME  path of an executable NAME under BUILD, or nothing
#   bench_require VAR=NAME...  sets each VAR to the path of NAME; fails naming what is missing
#   bench_start LOG CMD...   starts CMD in the background, output to LOG; pid in $bench_pid
#   bench_await WHAT LOG FILE [PATTERN]
#                            waits (5 s at most) until FILE has a line matching PATTERN
#                            (any line by default); if it does not come or the last started
#                            process dies first, prints WHAT's log and fails
#   bench_median FORMAT      median, minimum and maximum of the numbers on standard input,
#                            through printf FORMAT (three %-fields), or "n/a" for none
#
# Every process started with bench_start is stopped by its pid on exit, also on
# INT and TERM (a runner killed by timeout or Ctrl-C leaves nothing running).

bench_build=build
bench_python=python3
bench_work=""
bench_pids=()
bench_pid=""

bench_stop_all() {
  local pid
  for pid in "${bench_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${bench_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  bench_pids=()
  [[ -n "$bench_work" ]] && rm -rf "$bench_work"
  bench_work=""
}

bench_init() {
  bench_build=$1
  # The testbed's scripts run as in the tests: with the interpreter the build
  # chose, else the one scripts/deps provides; python3 from PATH only without it.
  bench_python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$bench_build/CMakeCache.txt" 2>/dev/null || true)
  [[ -x "$bench_python" ]] || bench_python=/usr/bin/python3
  [[ -x "$bench_python" ]] || bench_python=python3
  bench_work=$(mktemp -d)
  trap bench_stop_all EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

bench_find_program() {
  find "$bench_build" -type f -perm -u+x -name "$1" 2>/dev/null | head -n 1 || true
}

bench_require() {
  local pair path missing=()
  for pair in "$@"; do
    path=$(bench_find_program "${pair#*=}")
    [[ -n "$path" ]] || missing+=("${pair#*=}")
    printf -v "${pair%%=*}" '%s' "$path"
  done
  if [[ ${#missing[@]} -gt 0 ]]; then
    echo "${missing[*]} missing under $bench_build: build first" >&2
    exit 1
  fi
}

bench_start() {
  local log=$1
  shift
  "$@" > "$log" 2>&1 &
  bench_pid=$!
  bench_pids+=("$bench_pid")
}

bench_await() {
  local what=$1 log=$2 file=$3 pattern=${4:-.}
  for _ in $(seq 100); do
    [[ -s "$file" ]] && grep -q -- "$pattern" "$file" && return 0
    kill -0 "$bench_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "$what did not start:" >&2
  cat "$log" >&2
  exit 1
}

bench_median() {
  sort -g | awk -v format="$1" '{ v[NR] = $1 } END {
    if (NR == 0) { print "n/a"; exit }
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf format, m, v[1], v[NR] }'
}
