#!/usr/bin/env bash
# Tunnels end to end on loopback: starts the echo target and quenvex-testnode
# (both carriers, VLESS relay), runs quenvex-bench-tunnel against them N times
# and prints the median [min..max] of every figure over the runs. Every
# process it starts is stopped by its pid on exit.
#
#   bench/tunnel/run.sh [--build DIR] [--runs N] [--mib M] [--samples S]
#                       [--concurrent C] [--address 127.0.0.1]
#
# --build  the build tree holding quenvex-testnode, quenvex-bench-tunnel and
#          quenvex-bench-echo-target (default: ./build)
# --address  the loopback address the node and the target listen on
set -euo pipefail

build=build
runs=5
mib=256
samples=50
concurrent=200
address=127.0.0.1
usage() {
  echo "usage: $0 [--build DIR] [--runs N] [--mib M] [--samples S] [--concurrent C] [--address LOOPBACK-IP]" >&2
  exit 2
}
while [[ $# -gt 0 ]]; do
  [[ $# -ge 2 ]] || usage
  case "$1" in
    --build) build=$2 ;;
    --runs) runs=$2 ;;
    --mib) mib=$2 ;;
    --samples) samples=$2 ;;
    --concurrent) concurrent=$2 ;;
    --address) address=$2 ;;
    *) usage ;;
  esac
  shift 2
done
case "$address" in
  127.*|::1) ;;
  *) echo "loopback addresses only (127.0.0.0/8, ::1)" >&2; exit 2 ;;
esac

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../lib.sh
source "$here/../lib.sh"
bench_init "$build"
work=$bench_work

bench_require client=quenvex-bench-tunnel target=quenvex-bench-echo-target node=quenvex-testnode

key=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
user=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')

bench_start "$work/target.log" "$target" --address "$address" --port-file "$work/target"
bench_await "the echo target" "$work/target.log" "$work/target"
read -r tcp udp bulk < "$work/target"

bench_start "$work/node.log" "$node" --listen "$address:0" --key "$key" --user "$user" --port-file "$work/node"
node_pid=$bench_pid
bench_await "quenvex-testnode" "$work/node.log" "$work/node"
node_addr=$(cat "$work/node")

for run in $(seq "$runs"); do
  echo "--- run $run" >> "$work/runs.txt"
  if ! "$client" --node "$node_addr" --key "$key" --user "$user" --target "$address" \
      --tcp-port "${tcp#tcp=}" --udp-port "${udp#udp=}" --bulk-port "${bulk#bulk=}" \
      --samples "$samples" --concurrent "$concurrent" --mib "$mib" --node-pid "$node_pid" \
      >> "$work/runs.txt" 2>> "$work/client.err"; then
    echo "run $run: the client failed (exit status $?)" >&2
    cat "$work/client.err" >&2
  fi
done

echo "Tunnels through quenvex-testnode ($node_addr) to an echo target on $address; client, node"
echo "and target are separate processes. Median [min..max] of $runs runs; within a run latencies"
echo "are over $samples tunnels (median and 90th percentile), bulk is $mib MiB one way through one"
echo "tunnel. tcp = plain loopback TCP to the target; h2 = HTTP/2 carrier; quic = QUIC carrier."
echo "MB = 10^6 bytes; CPU = user + system seconds of the whole process per GiB moved;"
echo "node_rise_mib = how far the node's resident memory rose during the transfer (what it buffered)."
# Every numeric key=value field, grouped by the words before the fields,
# in the order of their first appearance.
awk '
  /^--- run/ { next }
  {
    label = ""
    for (i = 1; i <= NF; ++i) if ($i !~ /=/) label = label (label == "" ? "" : " ") $i; else break
    for (; i <= NF; ++i) {
      split($i, kv, "=")
      if (kv[2] !~ /^-?[0-9.]+$/) continue
      id = label SUBSEP kv[1]
      if (!(id in order)) { order[id] = ++n; labels[n] = label; keys[n] = kv[1] }
      print order[id] "\t" kv[2]
    }
  }
  END { for (k = 1; k <= n; ++k) print k "\t" keys[k] "\t" labels[k] > "/dev/stderr" }
' "$work/runs.txt" 2> "$work/names.txt" > "$work/values.txt"
last=""
col=0
# The label comes last: it may be empty, and read would merge empty tab fields.
while IFS=$'\t' read -r k name label; do
  figure=$(awk -F'\t' -v k="$k" '$1 == k { print $2 }' "$work/values.txt" | bench_median "%g [%g..%g]")
  if [[ "$label" != "$last" ]]; then
    if (( col % 3 )); then printf '\n'; fi
    printf '%s\n' "$label"
    last=$label
    col=0
  fi
  printf '  %s %s' "$name" "$figure"
  col=$((col + 1))
  if (( col % 3 == 0 )); then printf '\n'; fi
done < "$work/names.txt"
if (( col % 3 )); then printf '\n'; fi
if grep -q 'error=' "$work/runs.txt"; then
  echo "errors seen:"
  grep 'error=' "$work/runs.txt" | sed 's/^/  /'
fi
