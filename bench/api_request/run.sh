#!/usr/bin/env bash
# A cold API request through the C interface against the same nginx reached
# directly. Starts the testbed's peers (test PKI, unbound, nginx,
# quenvex-testnode with its relay) in a scratch folder, runs
# quenvex-bench-api-request once and stops every peer on exit, also on INT
# and TERM.
#
#   bench/api_request/run.sh [BUILD_DIR] [SAMPLES]
#
# BUILD_DIR  the build tree holding quenvex-bench-api-request and
#            quenvex-testnode (default: ./build)
# SAMPLES    samples of each kind (default: 20)
set -euo pipefail

build=${1:-build}
samples=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
testbed=$(cd "$here/../../testbed" && pwd)
# shellcheck source=../lib.sh
source "$here/../lib.sh"
bench_init "$build"
work=$bench_work

bench_require bench=quenvex-bench-api-request node=quenvex-testnode

# The fixtures run their peers in sessions of their own; they stop them by
# the pids they wrote.
stop_peers() {
  local fixture
  for fixture in testnode/node_fixture.py:node origin/nginx_fixture.py:nginx fakeapi/fakeapi_fixture.py:fakeapi \
      dns/unbound_fixture.py:unbound; do
    if [[ -d "$work/${fixture#*:}" ]]; then
      "$bench_python" "$testbed/${fixture%%:*}" stop "$work/${fixture#*:}" > /dev/null 2>&1 || true
    fi
  done
}
trap 'stop_peers; bench_stop_all' EXIT

fixture() {
  local log=$work/$1.fixture.log
  shift
  if ! "$bench_python" "$@" > "$log" 2>&1; then
    cat "$log" >&2
    exit 1
  fi
}

fixture pki "$testbed/pki/make_test_pki.py" "$work/pki"
fixture unbound "$testbed/dns/unbound_fixture.py" start "$work/unbound"
fixture fakeapi "$testbed/fakeapi/fakeapi_fixture.py" start "$work/fakeapi"
fixture nginx "$testbed/origin/nginx_fixture.py" start "$work/nginx" "$work/pki" "$work/fakeapi/fakeapi.port"
fixture node "$testbed/testnode/node_fixture.py" start "$work/node" "$node" \
  "$work/unbound/unbound.port" "$work/nginx/nginx.port"

read -r key user < <("$bench_python" -c "
import sys
sys.path.insert(0, sys.argv[1])
import node_fixture
print(node_fixture.KEY, node_fixture.USER)" "$testbed/testnode")

export QUENVEX_API_HOST=api.quenvex.test
export QUENVEX_EXTRA_CA_FILE=$work/pki/ca.pem
"$bench" --node "$(cat "$work/node/node.addr")" --key "$key" --user "$user" \
  --origin-port "$(cat "$work/nginx/nginx.port")" --ca "$QUENVEX_EXTRA_CA_FILE" --samples "$samples"
