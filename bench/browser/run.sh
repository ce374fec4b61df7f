#!/usr/bin/env bash
# A written report's picture, timed against the same report as an ordinary
# page (see written_picture.cpp); prints "ratio R" last. Builds nothing: runs
# quenvex-bench-written-picture from the build tree offscreen.
#
#   bench/browser/run.sh [BUILD_DIR] [ARGS...]
#
# BUILD_DIR  the build tree holding quenvex-bench-written-picture (default: ./build)
# ARGS       passed on: --megabytes N (default 20), --runs N (default 3)
set -euo pipefail

build=${1:-build}
shift || true
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../lib.sh
source "$here/../lib.sh"
bench_init "$build"
bench_require bench=quenvex-bench-written-picture
# The engine's profile and cache stay in the runner's own folder; as root the
# engine runs only without its sandbox.
[[ $(id -u) -eq 0 ]] && export QTWEBENGINE_DISABLE_SANDBOX=1
HOME="$bench_work" XDG_CACHE_HOME="$bench_work/cache" XDG_DATA_HOME="$bench_work/data" \
  QT_QPA_PLATFORM=offscreen "$bench" "$@"
