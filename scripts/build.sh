#!/usr/bin/env bash
# Configures and builds both configurations (native with sanitizers, and Windows as its sub-build).
#   scripts/build.sh [build-folder]   (default: build/ in the checkout)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-${TOVALUNA_BUILD_DIR:-$top/build}}
cache=${TOVALUNA_CACHE:-$HOME/.cache/tovaluna}
jobs=${TOVALUNA_JOBS:-$(nproc)}
cmake -S "$top" -B "$build" -DTOVALUNA_DEPS_PREFIX="$cache/deps" >/dev/null
cmake --build "$build" -j"$jobs"
