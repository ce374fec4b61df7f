#!/usr/bin/env bash
# Starts the bench node on loopback, runs the bench client against it, stops
# the node by its pid. Build first with -DQUENVEX_CORE_ONLY=OFF.
#   bench/xhttp_throughput/run.sh [--build DIR] [client options...]
#
# --build  the build tree holding quenvex-bench-xhttp and -node (default: ./build)
set -euo pipefail

build=build
if [[ "${1:-}" == --build ]]; then
  [[ $# -ge 2 ]] || { echo "usage: $0 [--build DIR] [client options...]" >&2; exit 2; }
  build=$2
  shift 2
fi

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../lib.sh
source "$here/../lib.sh"
bench_init "$build"

bench_require client=quenvex-bench-xhttp node=quenvex-bench-xhttp-node
key=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f
out=$bench_work/node.log
bench_start "$out" "$node" --listen 127.0.0.1:0 --raw-port 0 --key "$key"
bench_await "the bench node" "$out" "$out" '^node '
read -r _ addr _ raw_port < <(grep '^node ' "$out")
"$client" --node "$addr" --raw-port "$raw_port" --key "$key" "$@"
