#!/usr/bin/env bash
# CPU of the window left alone, per screen state (see main.cpp): builds
# nothing, runs quenvex-bench-ui from the build tree offscreen.
#
#   bench/ui/run.sh [BUILD_DIR] [ARGS...]
#
# BUILD_DIR  the build tree holding quenvex-bench-ui (default: ./build)
# ARGS       passed on: --seconds N (default 10), --settle S, --all, --only TEXT,
#            --language L, --chat N (the chat page over N stored messages),
#            --typing N (N keys in the growing text fields against a bare one)
set -euo pipefail

build=${1:-build}
shift || true
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../lib.sh
source "$here/../lib.sh"
bench_init "$build"
bench_require bench=quenvex-bench-ui
QT_QPA_PLATFORM=offscreen "$bench" "$@"
