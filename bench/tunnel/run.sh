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

find_program() {
  find "$build" -type f -perm -u+x -name "$1" 2>/dev/null | head -n 1 || true
}
client=$(find_program quenvex-bench-tunnel)
target=$(find_program quenvex-bench-echo-target)
node=$(find_program quenvex-testnode)
if [[ -z "$client" || -z "$target" || -z "$node" ]]; then
  echo "quenvex-bench-tunnel, quenvex-bench-echo-target or quenvex-testnode missing under $build: build first" >&2
  exit 1
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits for a program's port file; prints its log and fails if it never comes.
await_file() {
  for _ in $(seq 100); do
    [[ -s "$1" ]] && return 0
    sleep 0.05
  done
  echo "$2 did not start:" >&2
  cat "$3" >&2
  exit 1
}

key=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
user=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')

"$target" --address "$address" --port-file "$work/target" > "$work/target.log" 2>&1 &
pids+=($!)
await_file "$work/target" "the echo target" "$work/target.log"
read -r tcp udp bulk < "$work/target"

"$node" --listen "$address:0" --key "$key" --user "$user" --port-file "$work/node" > "$work/node.log" 2>&1 &
node_pid=$!
pids+=("$node_pid")
await_file "$work/node" "quenvex-testnode" "$work/node.log"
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
echo "MB = 10^6 bytes; CPU = user + system seconds of the whole process per GiB moved."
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
  END { for (k = 1; k <= n; ++k) print k "\t#\t" labels[k] "\t" keys[k] > "/dev/stderr" }
' "$work/runs.txt" 2> "$work/names.txt" | sort -t$'\t' -k1,1n -k2,2g > "$work/values.txt"
awk -F'\t' '
  FNR == NR { label[$1] = $3; key[$1] = $4; next }
  { v[$1, ++count[$1]] = $2 }
  END {
    for (k = 1; k in label; ++k) {
      c = count[k]
      if (c == 0) continue
      m = (c % 2) ? v[k, (c + 1) / 2] : (v[k, c / 2] + v[k, c / 2 + 1]) / 2
      if (label[k] != last) {
        if (col % 3) printf "\n"
        printf "%s\n", label[k]
        last = label[k]
        col = 0
      }
      printf "  %s %g [%g..%g]", key[k], m, v[k, 1], v[k, c]
      if (++col % 3 == 0) printf "\n"
    }
    if (col % 3) printf "\n"
  }
' "$work/names.txt" "$work/values.txt"
if grep -q 'error=' "$work/runs.txt"; then
  echo "errors seen:"
  grep 'error=' "$work/runs.txt" | sed 's/^/  /'
fi
