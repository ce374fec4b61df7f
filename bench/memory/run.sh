#!/usr/bin/env bash
# Resident memory of the whole program (the host's window, libApp.so and the
# core in one process) on the connected home screen, Metrics tab shown,
# figures arriving every second. The home screen's end-to-end run reaches
# that screen against the testbed (ctest brings the peers up) and copies the
# process's /proc status there; this reads it and compares with the target.
# Builds nothing: build home_end_to_end_test first.
#
#   bench/memory/run.sh [BUILD_DIR]
#
# Exit status 1 when the target (120 MiB resident) is missed.
set -euo pipefail

build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../lib.sh
source "$here/../lib.sh"
bench_init "$build"
bench_require program=home_end_to_end_test

target_kib=$((120 * 1024))
report=$bench_work/memory.txt
if ! QUENVEX_BENCH_MEMORY_REPORT=$report ctest --test-dir "$build" -R '^HomeEndToEnd$' --output-on-failure \
    > "$bench_work/ctest.log" 2>&1; then
  cat "$bench_work/ctest.log" >&2
  echo "the home screen's run failed: no figure" >&2
  exit 1
fi
[[ -s "$report" ]] || { echo "the run wrote no memory report" >&2; exit 1; }

field() { awk -v name="$1:" '$1 == name { print $2; exit }' "$report"; }
mib() { awk -v kib="$1" 'BEGIN { printf "%.1f", kib / 1024 }'; }
rss=$(field VmRSS)
peak=$(field VmHWM)
printf '%-34s %10s\n' "connected home screen" "MiB"
printf '%-34s %10s\n' "resident (VmRSS)" "$(mib "$rss")"
printf '%-34s %10s\n' "  of it anonymous (heap, stacks)" "$(mib "$(field RssAnon)")"
printf '%-34s %10s\n' "  of it files (libraries, fonts)" "$(mib "$(field RssFile)")"
printf '%-34s %10s\n' "proportional (Pss)" "$(mib "$(field Pss)")"
printf '%-34s %10s\n' "peak resident (VmHWM)" "$(mib "$peak")"
printf '%-34s %10s\n' "target" "$(mib "$target_kib")"
if (( rss > target_kib )); then
  echo "missed"
  exit 1
fi
echo "met"
