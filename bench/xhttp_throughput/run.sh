#!/usr/bin/env bash
# Starts the bench node on loopback, runs the bench client against it, stops
# the node by its pid. Build first with -DQUENVEX_CORE_ONLY=OFF.
#   bench/xhttp_throughput/run.sh [build-dir] [client options...]
set -euo pipefail
build=${1:-build}
shift || true
key=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f
out=$(mktemp)
"$build/bench/quenvex-bench-xhttp-node" --listen 127.0.0.1:0 --raw-port 0 --key "$key" >"$out" &
node_pid=$!
trap 'kill "$node_pid" 2>/dev/null || true; rm -f "$out"' EXIT
for _ in $(seq 50); do grep -q '^node ' "$out" && break; sleep 0.1; done
read -r _ addr _ raw_port <"$out"
"$build/bench/quenvex-bench-xhttp" --node "$addr" --raw-port "$raw_port" --key "$key" "$@"
