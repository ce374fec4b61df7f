#!/usr/bin/env bash
# Runs the QUIC carrier benchmark several times and prints the medians:
# one node process and one client process on loopback, 256 MiB (or --mib)
# through one stream each way, per run. If the decoy-TLS carrier's benchmark
# is built too, it runs in the same rounds, alternating with ours, and its
# medians (or, for another --decoy command, its output) follow ours.
#
#   bench/quic/run.sh [--build DIR] [--runs N] [--mib M] [--decoy 'COMMAND']
#
# --build  the build tree holding quenvex-bench-quic-client and -node
#          (default: ./build)
# --decoy  the command that runs the decoy-TLS benchmark once; by default
#          bench/xhttp_throughput/run.sh with one run of its own (1 GiB each
#          way), when quenvex-bench-xhttp is built.
set -euo pipefail

build=build
runs=5
mib=256
decoy=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --mib) mib=$2; shift 2 ;;
    --decoy) decoy=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--runs N] [--mib M] [--decoy 'COMMAND']" >&2; exit 2 ;;
  esac
done

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../lib.sh
source "$here/../lib.sh"
bench_init "$build"
work=$bench_work

bench_require client=quenvex-bench-quic-client node=quenvex-bench-quic-node
if [[ -z "$decoy" && -n "$(bench_find_program quenvex-bench-xhttp)" && -x "$here/../xhttp_throughput/run.sh" ]]; then
  decoy="$here/../xhttp_throughput/run.sh --build $build --runs 1"
fi

key=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
bench_start "$work/node.log" "$node" --key "$key" --address 127.0.0.1 --port-file "$work/port"
bench_await "the benchmark node" "$work/node.log" "$work/port"
port=$(cat "$work/port")

for run in $(seq "$runs"); do
  "$client" --key "$key" --address 127.0.0.1 --port "$port" --mib "$mib" >> "$work/quic.txt"
  if [[ -n "$decoy" ]]; then
    echo "--- run $run" >> "$work/decoy.txt"
    # Split as the shell splits words, so the command may carry arguments.
    # shellcheck disable=SC2086
    timeout 600 $decoy >> "$work/decoy.txt" 2>&1 || echo "(exit status $?)" >> "$work/decoy.txt"
  fi
done

# Median, minimum and maximum of one field over the runs of one direction.
figure() {
  grep "^quic $1 " "$work/quic.txt" | tr ' ' '\n' | grep "^$2=" | cut -d= -f2 |
    bench_median "%.2f [%.2f..%.2f]"
}

echo "QUIC carrier: $mib MiB through one stream each way on loopback, client and node"
echo "in separate processes; median [min..max] of $runs runs. MB = 10^6 bytes;"
echo "CPU = user + system seconds of the whole process per GiB moved."
for way in up down; do
  printf '  %-4s  MB/s %s  client CPU s/GiB %s  node CPU s/GiB %s\n' "$way" \
    "$(figure "$way" mb_per_s)" "$(figure "$way" client_cpu_s_per_gib)" \
    "$(figure "$way" node_cpu_s_per_gib)"
done
# The decoy-TLS benchmark's own lines for its carrier ("xhttp up|down ...
# MB/s client X CPU-s/GiB node Y CPU-s/GiB"), one per round before its summary.
decoy_figure() {
  awk -v way="$1" -v col="$2" '/^medians/ { skip = 1 } /^run / { skip = 0 }
    !skip && $1 == "xhttp" && $2 == way { print $col }' "$work/decoy.txt" |
    bench_median "%.2f [%.2f..%.2f]"
}

if [[ -z "$decoy" ]]; then
  echo "decoy-TLS carrier: no quenvex-bench-xhttp under $build (or pass --decoy)"
elif grep -q '^ *xhttp up ' "$work/decoy.txt"; then
  echo "decoy-TLS carrier (xhttp), the same rounds, one 1 GiB run each way per round:"
  for way in up down; do
    printf '  %-4s  MB/s %s  client CPU s/GiB %s  node CPU s/GiB %s\n' "$way" \
      "$(decoy_figure "$way" 3)" "$(decoy_figure "$way" 6)" "$(decoy_figure "$way" 9)"
  done
else
  echo "decoy-TLS carrier, the same rounds ($decoy):"
  sed 's/^/  /' "$work/decoy.txt"
fi
