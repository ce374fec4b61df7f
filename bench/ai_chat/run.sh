#!/usr/bin/env bash
# The AI chat's figures (see main.cpp): makes a test PKI, starts ngircd with
# its TLS front and the assistant (testbed/irc/irc_fixture.py), runs
# quenvex-bench-ai-chat from the build tree, and stops the peers.
#
#   bench/ai_chat/run.sh [BUILD_DIR] [ARGS...]
#
# BUILD_DIR  the build tree holding quenvex-bench-ai-chat (default: ./build)
# ARGS       passed on: --rounds N (default 5), --store-only, --large-store-only
set -euo pipefail

build=${1:-build}
shift || true
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=../lib.sh
source "$here/../lib.sh"
bench_init "$build"
bench_require bench=quenvex-bench-ai-chat

pki=$bench_work/pki
irc=$bench_work/irc
"$bench_python" "$root/testbed/pki/make_test_pki.py" "$pki" >/dev/null
stop_irc() { "$bench_python" "$root/testbed/irc/irc_fixture.py" stop "$irc" >/dev/null 2>&1 || true; bench_stop_all; }
trap stop_irc EXIT
"$bench_python" "$root/testbed/irc/irc_fixture.py" start "$irc" "$pki" >/dev/null
QT_QPA_PLATFORM=offscreen "$bench" --irc-dir "$irc" --assets "$pki/ai-assets" "$@"
